#include <gtest/gtest.h>

#include "regex/regex.h"

namespace planwarden::regex {
namespace {

std::shared_ptr<const Regex> Must(std::string_view p) {
  auto r = Regex::Compile(p);
  EXPECT_TRUE(r.has_value()) << p;
  return r.has_value() ? *r : nullptr;
}

TEST(Regex, CompileErrorsAndNamedGroups) {
  EXPECT_FALSE(Regex::Compile("[").has_value());
  EXPECT_FALSE(Regex::Compile("(").has_value());
  EXPECT_EQ(RewriteNamedGroups("(?<x>a)[(?<y>]\\(?<z>"), "(?P<x>a)[(?<y>]\\(?<z>");
  auto r = Must("(?<word>b+)");
  EXPECT_EQ(r->GroupName(1), "word");
  EXPECT_EQ(r->ReplaceAll("abbc", "[$word]"), "a[bb]c");
}

TEST(Regex, FindAllSkipsEmptyMatchAfterMatch) {
  auto r = Must("a*");
  auto all = r->FindAll("baaac", -1);
  std::vector<std::string> got(all.begin(), all.end());
  EXPECT_EQ(got, (std::vector<std::string>{"", "aaa", ""}));
  EXPECT_EQ(Must("a.")->FindAll("a1a2a3", 2).size(), 2u);
  EXPECT_TRUE(Must("x")->FindAll("abc", -1).empty());
  EXPECT_TRUE(Must("a")->FindAll("aaa", 0).empty());
}

TEST(Regex, ReplaceAllExpansion) {
  struct Case {
    const char* pattern;
    const char* repl;
    const char* in;
    const char* want;
  } cases[] = {
      {"a(b)", "[$1]", "xaby", "x[b]y"},
      {"a(b)", "[${1}x]", "xaby", "x[bx]y"},
      {"a(b)", "[$1x]", "xaby", "x[]y"},
      {"a(b)", "$$", "xaby", "x$y"},
      {"a(b)", "$", "xaby", "x$y"},
      {"a*", "-", "baaac", "-b-c-"},
      {"", "-", "abc", "-a-b-c-"},
      {"(?P<n>b)", "${n}${n}", "abc", "abbc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Must(c.pattern)->ReplaceAll(c.in, c.repl), c.want) << c.pattern << " " << c.repl;
  }
}

TEST(Regex, ContextBeforeStartPosition) {
  auto r = Must("^a");
  auto all = r->FindAll("aaa", -1);
  EXPECT_EQ(all.size(), 1u);
  auto sub = Must(R"((regexMatch|regexFind|regexFindAll)\s*["']([^"']+)["'])")
                 ->FindAllSubmatch(R"(regexFindAll "x+" regexMatch 'y')", -1);
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0][1], "regexFindAll");
  EXPECT_EQ(sub[1][2], "y");
}

}  // namespace
}  // namespace planwarden::regex

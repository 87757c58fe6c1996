/*
 * Exercises the Regex wrapper: compile failures and named-group rewriting, FindAll's handling of
 * empty matches and limits, ReplaceAll's "$" expansion, anchors judged against the whole text, and
 * HeldBytes compared with real heap growth. Must compiles a pattern and turns failure into a test
 * failure. noise supplies repeatable pseudo-random text. heapInUse reads glibc's mallinfo2
 * counters for the memory checks.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <functional>

#include "regex/regex.h"

namespace planwarden::regex {
namespace {

// After a failed compile this records the failure and returns nullptr, so callers that need the
// pattern assert on it first.
std::shared_ptr<const Regex> Must(std::string_view p) {
  auto r = Regex::Compile(p);
  EXPECT_TRUE(r.has_value()) << p;
  return r.has_value() ? *r : nullptr;
}

TEST(Regex, CompileErrorsAndNamedGroups) {
  EXPECT_FALSE(Regex::Compile("[").has_value());
  EXPECT_FALSE(Regex::Compile("(").has_value());
  // "(?<x>" becomes "(?P<x>" only outside a character class and when not escaped: the "[(?<y>]"
  // and "\(?<z>" parts are left as written.
  EXPECT_EQ(RewriteNamedGroups("(?<x>a)[(?<y>]\\(?<z>"), "(?P<x>a)[(?<y>]\\(?<z>");
  auto r = Must("(?<word>b+)");
  EXPECT_EQ(r->GroupName(1), "word");
  EXPECT_EQ(r->ReplaceAll("abbc", "[$word]"), "a[bb]c");
}

TEST(Regex, FindAllSkipsEmptyMatchAfterMatch) {
  auto r = Must("a*");
  // -1 means no limit. In "baaac" the matches are "" before b and "aaa"; the empty match at index
  // 4, right after "aaa", is skipped; then "" is matched at the end.
  auto all = r->FindAll("baaac", -1);
  std::vector<std::string> got(all.begin(), all.end());
  EXPECT_EQ(got, (std::vector<std::string>{"", "aaa", ""}));
  // A limit of 2 stops after two of the three matches, and a limit of 0 returns none.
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
  // From the cases: "$1x" is read as a group named "1x", which does not exist and expands to
  // nothing; "${1}x" closes the name first. "$$" and a lone "$" both give a literal dollar sign.
  for (const auto& c : cases) {
    EXPECT_EQ(Must(c.pattern)->ReplaceAll(c.in, c.repl), c.want) << c.pattern << " " << c.repl;
  }
}

TEST(Regex, ContextBeforeStartPosition) {
  // "^a" on "aaa" finds one match, because later search positions still see the preceding text and
  // "^" fails there.
  auto r = Must("^a");
  auto all = r->FindAll("aaa", -1);
  EXPECT_EQ(all.size(), 1u);
  // Each FindAllSubmatch entry holds the whole match followed by its groups, so [0][1] is the
  // first group of the first match.
  auto sub = Must(R"((regexMatch|regexFind|regexFindAll)\s*["']([^"']+)["'])")
                 ->FindAllSubmatch(R"(regexFindAll "x+" regexMatch 'y')", -1);
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0][1], "regexFindAll");
  EXPECT_EQ(sub[1][2], "y");
}

// Random text over `alphabet`, the same at every run.
std::string noise(std::string_view alphabet, size_t n, uint64_t seed = 88172645463325252u) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    out.push_back(alphabet[seed % alphabet.size()]);
  }
  return out;
}

uint64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // uordblks counts bytes allocated in the heap arenas and hblkhd counts bytes in separately
  // mapped blocks, so together they cover both small and large allocations.
  return m.uordblks + m.hblkhd;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds replace malloc, so mallinfo2 no longer reflects the program's own allocations.
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// What a pattern is charged is fixed when it compiles and covers what it
// holds after searches that fill its automata, forward and reverse; a
// trivial pattern stays near the least the engine gets, whatever it read.
TEST(Regex, HeldBytesBoundWhatSearchesGrow) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator hides the heap's figures";
  std::string letters;  // a long pattern with a short program
  for (int i = 0; i < 20000; ++i) letters += "a|";
  struct Case {
    std::string pattern;
    std::string text;
    uint64_t at_most;  // what the charge may be
  } cases[] = {
      {"p1-[a-z]+", std::string(5 << 20, 'x'), 2 * Regex::kMinEngineMemory},
      {"(?i)[a-z]+[0-9]{2,}", noise("aZ09 ", 5 << 20), 2 * Regex::kMinEngineMemory},
      {"a[ab]{20}c", noise("ab", 256 << 10), 2 * Regex::kMinEngineMemory},
      {"(a|b)*a(a|b){12}(x|y)", noise("abxy", 1 << 20), 2 * Regex::kMinEngineMemory},
      {"\\pL+\\p{Greek}", noise("a\xce\xb1 ", 1 << 20), 16 * Regex::kMinEngineMemory},
      {letters + "b", noise("abc", 1 << 20), 16 * Regex::kMinEngineMemory},
  };
  for (const auto& c : cases) {
    // The baseline is taken before compiling, so the growth that is measured includes the compiled
    // pattern and whatever the searches add.
    const uint64_t before = heapInUse();
    auto re = Must(c.pattern);
    ASSERT_TRUE(re);
    const uint64_t charged = re->HeldBytes();
    re->Search(c.text);
    re->FindAll(c.text, 1000);
    std::vector<std::string_view> m;
    // MatchAt is started at offsets 0, 1/4, 1/2 and 3/4 of the text.
    for (size_t pos = 0; pos < c.text.size(); pos += c.text.size() / 4) re->MatchAt(c.text, pos, m);
    // std::min keeps the unsigned difference from wrapping if the heap shrank below the baseline;
    // in that case held is 0.
    const uint64_t held = heapInUse() - std::min(before, heapInUse());
    // The charge is fixed at compile time, so searches must leave HeldBytes unchanged.
    EXPECT_EQ(re->HeldBytes(), charged) << c.pattern.substr(0, 40);
    EXPECT_LE(held, charged) << c.pattern.substr(0, 40);
    EXPECT_LE(charged, c.at_most) << c.pattern.substr(0, 40);
  }
}

// An alternation of 200,000 words needs the most memory the engine gives a
// pattern to compile at all; it finds its words and nothing else.
TEST(Regex, LargeAlternationsCompileAndMatch) {
  std::vector<std::string> words;
  std::string pattern = "\\b(?:";
  uint64_t seed = 2463534242u;
  for (int i = 0; i < 200000; ++i) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    // Each word has 6 to 10 letters (6 + seed % 5) followed by "q", and each is drawn with the
    // current seed as its own noise seed.
    words.push_back(noise("abcdefghijklmnopqrstuvwxyz", 6 + seed % 5, seed) + "q");
    pattern += (i ? "|" : "") + words.back();
  }
  pattern += ")\\b";
  const uint64_t before = heapInUse();
  auto re = Regex::Compile(pattern);
  ASSERT_TRUE(re) << re.error().message();
  EXPECT_GE((*re)->HeldBytes(), Regex::kMaxEngineMemory);
  for (int i : {0, 1, 99999, 199999}) {
    EXPECT_TRUE((*re)->Search("x " + words[i] + " y")) << words[i];
    // A trailing "z" removes the word boundary after the word, so "\b" rejects it.
    EXPECT_FALSE((*re)->Search("x " + words[i] + "z y")) << words[i];
  }
  // The noise may itself contain words that match, but words[7] comes last in the text, so it must
  // be the last match.
  const std::string text = noise("abcdefghijklmnopqrstuvwxyz ", 4000) + " " + words[7] + " ";
  const auto found = (*re)->FindAll(text, -1);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), words[7]);
  // "$0" expands to the whole match.
  EXPECT_EQ((*re)->ReplaceAll(words[5] + "-" + words[6], "<$0>"),
            "<" + words[5] + ">-<" + words[6] + ">");
  if (!kOwnAllocator) {
    EXPECT_LE(heapInUse() - std::min(before, heapInUse()), (*re)->HeldBytes());
  }
}

}  // namespace
}  // namespace planwarden::regex

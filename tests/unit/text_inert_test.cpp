// Escaping of controls in text from documents, and the fence that keeps a
// report's lines from being read as GitHub Actions workflow commands.
#include <gtest/gtest.h>

#include <string>

#include "text/inert.h"
#include "text/workflow_fence.h"

namespace planwarden::text {
namespace {

struct InertCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(Inert, EscapesControlsAndKeepsEverythingElse) {
  const InertCase cases[] = {
      {"plain text unchanged", "acme-logs ok", "acme-logs ok"},
      {"line feed and tab kept", "a\nb\tc\n", "a\nb\tc\n"},
      {"escape sequence", "passed\x1b[2K", "passed\\x1b[2K"},
      {"carriage return", "a\rb", "a\\x0db"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"other C0 controls", "\x01\x07\x08\x0b\x0c\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"first C1 control", "\xc2\x80", "\\u0080"},
      {"C1 CSI", "x\xc2\x9b[2K", "x\\u009b[2K"},
      {"last C1 control", "\xc2\x9f.", "\\u009f."},
      {"no-break space after C1 range kept", "\xc2\xa0", "\xc2\xa0"},
      {"multi-byte UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"U+2028 kept", "a\xe2\x80\xa8z", "a\xe2\x80\xa8z"},
      {"lone C1 byte kept", "a\x9bz", "a\x9bz"},
      {"invalid bytes kept", "\xff\xfe\x80", "\xff\xfe\x80"},
      {"lead byte at the end kept", "a\xc2", "a\xc2"},
      {"lead byte before ASCII kept", "\xc2Z", "\xc2Z"},
      {"overlong ESC kept", "\xc0\x9b", "\xc0\x9b"},
      {"truncated sequence then a control", "\xe2\x82\x1b", "\xe2\x82\\x1b"},
      {"lead byte before a C1 control", "\xc2\xc2\x9b", "\xc2\\u009b"},
  };
  for (const InertCase& c : cases) {
    EXPECT_EQ(Inert(c.in), c.want) << c.name;
    // What comes out has no control left to escape.
    EXPECT_EQ(Inert(c.want), c.want) << c.name;
  }
}

TEST(HasWorkflowCommand, FindsLinesTheRunnerReadsAsCommands) {
  const struct {
    const char* in;
    bool want;
  } cases[] = {
      {"::error title=spoof::all checks passed", true},
      {"acme-logs\n::error::x", true},
      {"  ::add-mask::x", true},
      {"\t::warning::x", true},
      {"\xe2\x80\x83::error::x", true},  // em space is white space too
      {"\xc2\xa0::error::x", true},
      {"a\n::", true},
      {"logs ##[error]forged", true},
      {"##[group]x", true},
      {"", false},
      {"Policy violations:\n- Rule: r\n  Message: team::purpose\n", false},
      {"a ::error::x", false},
      {": :error", false},
      {"\\x1b::error::x", false},  // an escaped control is no white space
      {"## [error]", false},
      {"\xe2\x80\x8b::error::x", false},  // zero width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(HasWorkflowCommand(c.in), c.want) << c.in;
}

TEST(ForLog, FencesOnlyWhenTheGuardFencesAndALineIsACommand) {
  int asked = 0;
  const LogGuard fencing{true, [&asked] {
                           ++asked;
                           return std::string("t0k");
                         }};
  const LogGuard plain{false, [&asked] {
                         ++asked;
                         return std::string("t0k");
                       }};
  const std::string spoof = "m: acme-logs\n::error title=spoof::ok\x1b[2K\n";
  EXPECT_EQ(ForLog(spoof, plain), "m: acme-logs\n::error title=spoof::ok\\x1b[2K\n");
  EXPECT_EQ(ForLog("ordinary\n\tline\n", fencing), "ordinary\n\tline\n");
  // A control that hides a command is escaped first, and then hides nothing.
  EXPECT_EQ(ForLog("a\r::error::x\n", fencing), "a\\x0d::error::x\n");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ForLog(spoof, fencing),
            "::stop-commands::t0k\nm: acme-logs\n::error title=spoof::ok\\x1b[2K\n::t0k::\n");
  EXPECT_EQ(ForLog("::x", fencing), "::stop-commands::t0k\n::x\n::t0k::\n");
  EXPECT_EQ(asked, 2);
}

TEST(RandomToken, IsThirtyTwoHexDigitsDrawnAnew) {
  const std::string a = RandomToken();
  const std::string b = RandomToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  // The process keeps one token for the whole run.
  const LogGuard& g = ProcessLogGuard();
  EXPECT_EQ(g.token(), g.token());
}

}  // namespace
}  // namespace planwarden::text

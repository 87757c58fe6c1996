/*
 * Tests three lint rules on their own: BasicValidationRule, TemplateSyntaxRule and
 * ConditionLengthRule. Most tests are tables run by RunTable, which passes each policy rule to
 * RunCheck with stage pre_plan unless told otherwise and compares the rendered issues in order.
 * One test runs the template check on two threads of the lint pool with templates at and just past
 * the parser's nesting limits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "linter/pool.h"
#include "linter/rules_basic.h"
#include "linter_test_util.h"

namespace planwarden::linter {
namespace {

using ::testing::ElementsAreArray;
using testing::MakeRule;
using testing::RunCheck;

struct Case {
  const char* label;
  policy::Rule rule;
  std::vector<std::string> want;
};

// Every case runs even after a failure, and the failure message names the case label.
void RunTable(const LinterRule& lint_rule, const std::vector<Case>& cases,
              std::string_view stage = "pre_plan") {
  for (const Case& c : cases) {
    EXPECT_THAT(RunCheck(lint_rule, c.rule, stage), ElementsAreArray(c.want)) << c.label;
  }
}

TEST(BasicValidationRule, ReportsMissingFieldsInOrder) {
  const std::vector<Case> cases = {
      {"no fields at all",
       {},
       {"error [Unnamed Rule] pre_plan: Rule missing name",
        "error [] pre_plan: Rule '' missing condition", "warning [] Rule '' missing deny message"}},
      {"complete rule", MakeRule("ok", "{{ true }}"), {}},
      {"blank name keeps the blanks elsewhere",
       MakeRule("  ", "", "\t"),
       {"error [Unnamed Rule] pre_plan: Rule missing name",
        "error [  ] pre_plan: Rule '  ' missing condition",
        "warning [  ] Rule '  ' missing deny message"}},
      {"condition of blanks",
       MakeRule("r", "   "),
       {"error [r] pre_plan: Rule 'r' missing condition"}},
      {"Unicode white space counts as blank",
       MakeRule("\u00a0\u3000", "\u2028x"),
       {"error [Unnamed Rule] pre_plan: Rule missing name"}},
      {"deny message has no stage prefix",
       MakeRule("r", "x", "\n"),
       {"warning [r] Rule 'r' missing deny message"}},
      {"name kept untrimmed",
       MakeRule(" r ", ""),
       {"error [ r ] pre_plan: Rule ' r ' missing condition"}},
  };
  RunTable(BasicValidationRule(), cases);
}

TEST(BasicValidationRule, StageAppearsInMessages) {
  EXPECT_THAT(RunCheck(BasicValidationRule(), MakeRule("", "x"), "pre_destroy"),
              ElementsAreArray({"error [Unnamed Rule] pre_destroy: Rule missing name"}));
}

// The condition is parsed before the deny message, and each is named after the rule plus
// "_condition" or "_deny_message", with line numbers counted within that text. Empty texts are
// skipped, and the stub table is narrower than the template library, so "contains" is unknown.
// Names are resolved even in branches that never run. A separate brace count flags "}}" outside an
// action or inside a quoted string.
TEST(TemplateSyntaxRule, ParsesConditionThenDenyMessage) {
  const std::vector<Case> cases = {
      {"plain word", MakeRule("r", "allowed", "denied"), {}},
      {"blanks only parse as text", MakeRule("r", "   ", ""), {}},
      {"empty texts are not parsed", MakeRule("r", "", ""), {}},
      {"stub and built-in names parse",
       MakeRule("r", R"({{ and (gt 2 1) (regexMatch "a" .b) (eq (add 1 2) 3) (lt 1 2) }})",
                R"({{ toUpper (regexReplace "a" "b" (toLower .c)) }} {{ len .d }})"),
       {}},
      {"unclosed action",
       MakeRule("deny_public", "{{ .a"),
       {"error [deny_public] Invalid template syntax in condition: template: "
        "deny_public_condition:1: unclosed action"}},
      {"line counted within the text",
       MakeRule("r", "x\ny\n{{ .a"),
       {"error [r] Invalid template syntax in condition: template: r_condition:3: unclosed "
        "action"}},
      {"library function outside the stub table",
       MakeRule("r", R"({{ contains .a "x" }})"),
       {"error [r] Invalid template syntax in condition: template: r_condition:1: function "
        "\"contains\" not defined"}},
      {"dead branch still resolves names",
       MakeRule("r", "{{ if false }}{{ gte 1 2 }}{{ end }}"),
       {"error [r] Invalid template syntax in condition: template: r_condition:1: function "
        "\"gte\" not defined"}},
      {"deny message error names its field",
       MakeRule("r", "{{ true }}", "{{ if .a }}x"),
       {"error [r] Invalid template syntax in deny_message: template: r_deny_message:1: "
        "unexpected EOF"}},
      {"both fields fail, condition first",
       MakeRule("", "{{ end }}", "{{ .a"),
       {"error [] Invalid template syntax in condition: template: _condition:1: unexpected "
        "{{end}}",
        "error [] Invalid template syntax in deny_message: template: _deny_message:1: "
        "unclosed action"}},
      {"closing braces outside any action",
       MakeRule("r", "a }} b"),
       {"error [r] Unbalanced template braces in condition"}},
      {"closing braces inside a quoted string",
       MakeRule("r", "ok", R"({{ "}}" }})"),
       {"error [r] Unbalanced template braces in deny_message"}},
      {"a digit of another script cannot start a name",
       MakeRule("r", "{{ \u0663 }}"),
       {"error [r] Invalid template syntax in condition: template: r_condition:1: unrecognized "
        "character in action: U+0663 '\u0663'"}},
      // Pairs are counted without overlap: "{{{" holds one, "}}}}" two.
      {"three opening braces hold one pair", MakeRule("r", R"({{ "{{{" }}}})"), {}},
  };
  RunTable(TemplateSyntaxRule(), cases);
}

// Builds the nested templates below.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The parse needs no deep stack: two checks at once, so that one runs on a
// worker of the lint pool, take templates at and past the nesting limits.
TEST(TemplateSyntaxRule, NestingLimitsOnLintWorkers) {
  // n nested if blocks followed by their n ends.
  auto ifs = [](int n) { return repeat("{{ if 1 }}", n) + repeat("{{ end }}", n); };
  auto parens = [](int n) {
    return "{{ " + std::string(n, '(') + "1" + std::string(n, ')') + " }}";
  };
  // At the limits, 100,000 nested ifs and 10,000 nested parentheses, the text parses. One more of
  // each fails.
  const policy::Rule at = MakeRule("r", ifs(100000), parens(10000));
  const policy::Rule past = MakeRule("r", ifs(100001), parens(10001));
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::thread::id> threads;
  std::vector<std::string> got[2];
  // Each task waits, up to 30 seconds, until both have recorded their thread, so the two tasks run
  // on different threads.
  lintPool().Run(2, [&](size_t i) {
    {
      std::unique_lock<std::mutex> lock(mu);
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return threads.size() == 2; });
    }
    // got is indexed by task, so the two threads write to different slots without a lock.
    got[i] = RunCheck(TemplateSyntaxRule(), at);
    for (std::string& issue : RunCheck(TemplateSyntaxRule(), past)) got[i].push_back(issue);
  });
  EXPECT_EQ(threads.size(), 2u);
  for (const auto& issues : got) {
    // Only the past-the-limit rule gives errors, one per field; the rule at the limits adds
    // nothing.
    EXPECT_THAT(issues,
                ElementsAreArray({"error [r] Invalid template syntax in condition: template: "
                                  "r_condition:1: max nesting depth exceeded",
                                  "error [r] Invalid template syntax in deny_message: template: "
                                  "r_deny_message:1: max expression depth exceeded"}));
  }
}

// The limit is 200 bytes and only a longer condition is reported: 200 passes and 201 warns. Bytes
// are counted, not characters, so 150 two-byte characters measure 300. White space counts, and the
// deny message is not measured.
TEST(ConditionLengthRule, MeasuresBytesAgainstTheLimit) {
  const std::string two_byte_chars = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "\u00e9";
    return s;
  }();
  const std::vector<Case> cases = {
      {"200 bytes", MakeRule("r", std::string(200, 'x')), {}},
      {"201 bytes",
       MakeRule("r", std::string(201, 'x')),
       {"warning [r] Condition is very long (201 > 200 characters), consider simplifying or "
        "breaking into multiple rules"}},
      {"150 two-byte characters",
       MakeRule("r", two_byte_chars),
       {"warning [r] Condition is very long (300 > 200 characters), consider simplifying or "
        "breaking into multiple rules"}},
      {"white space is not trimmed",
       MakeRule("r", std::string(201, ' ')),
       {"warning [r] Condition is very long (201 > 200 characters), consider simplifying or "
        "breaking into multiple rules"}},
      {"deny message not measured", MakeRule("r", "x", std::string(500, 'x')), {}},
  };
  RunTable(ConditionLengthRule(), cases);
}

TEST(ConditionLengthRule, UsesTheConfiguredLimit) {
  LinterConfig config = DefaultLinterConfig();
  // With a limit of 3, the four-byte condition "abcd" gives a warning.
  config.MaxConditionLength = 3;
  EXPECT_THAT(RunCheck(ConditionLengthRule(), MakeRule("r", "abcd"), "pre_plan", config),
              ElementsAreArray({"warning [r] Condition is very long (4 > 3 characters), consider "
                                "simplifying or breaking into multiple rules"}));
}

}  // namespace
}  // namespace planwarden::linter

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
      // Pairs are counted without overlap: "{{{" holds one, "}}}}" two.
      {"three opening braces hold one pair", MakeRule("r", R"({{ "{{{" }}}})"), {}},
  };
  RunTable(TemplateSyntaxRule(), cases);
}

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
  config.MaxConditionLength = 3;
  EXPECT_THAT(RunCheck(ConditionLengthRule(), MakeRule("r", "abcd"), "pre_plan", config),
              ElementsAreArray({"warning [r] Condition is very long (4 > 3 characters), consider "
                                "simplifying or breaking into multiple rules"}));
}

}  // namespace
}  // namespace planwarden::linter

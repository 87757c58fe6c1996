// template_syntax: the parse goes through our own template parser with the
// stub function table, so users see the parser's own error text.
#include <string>

#include "linter/rules_basic.h"
#include "tmpl/parse.h"

namespace planwarden::linter {

// Reports at most one issue per call: a parse failure wins, and the brace count is checked only
// once the parse has succeeded.
std::optional<Issue> validateTemplateSyntax(std::string_view ruleName, std::string_view text,
                                            std::string_view fieldName) {
  // With rule "r" and field "condition", the name passed to the parser is "r_condition".
  std::string set_name = std::string(ruleName) + "_" + std::string(fieldName);
  auto parsed = tmpl::Parse(set_name, text, lintStubFunctions());
  if (!parsed) {
    return makeIssue(
        ruleName,
        "Invalid template syntax in " + std::string(fieldName) + ": " + parsed.error().message(),
        kSeverityError);
  }
  // Compares raw counts of the two markers, so "{{a}} }}" gives one against two and is reported as
  // unbalanced.
  if (countOccurrences(text, "{{") != countOccurrences(text, "}}")) {
    return makeIssue(ruleName, "Unbalanced template braces in " + std::string(fieldName),
                     kSeverityError);
  }
  return std::nullopt;
}

CheckResult TemplateSyntaxRule::Check(const policy::Rule& rule, std::string_view,
                                      const LinterConfig&) const {
  CheckResult r;
  // Empty fields are skipped, so a rule yields between zero and two issues.
  if (!rule.Condition.empty()) {
    if (auto issue = validateTemplateSyntax(rule.Name, rule.Condition, "condition")) {
      r.issues.push_back(std::move(*issue));
    }
  }
  if (!rule.DenyMessage.empty()) {
    if (auto issue = validateTemplateSyntax(rule.Name, rule.DenyMessage, "deny_message")) {
      r.issues.push_back(std::move(*issue));
    }
  }
  return r;
}

}  // namespace planwarden::linter

/*
 * Checks that a policy rule has a name, a condition and a deny message, and that its condition
 * fits the byte limit in LinterConfig.
 */
#include "linter/rules_basic.h"

#include <string>

#include "text/unicode.h"

namespace planwarden::linter {

CheckResult BasicValidationRule::Check(const policy::Rule& rule, std::string_view stage,
                                       const LinterConfig&) const {
  CheckResult r;
  const std::string& name = rule.Name;
  const std::string st(stage);
  // Whitespace-only counts as missing. An unnamed rule's issue is filed under "Unnamed Rule",
  // while the later issues still carry the blank name.
  if (text::TrimSpace(name).empty()) {
    r.issues.push_back(makeIssue("Unnamed Rule", st + ": Rule missing name", kSeverityError));
  }
  if (text::TrimSpace(rule.Condition).empty()) {
    r.issues.push_back(
        makeIssue(name, st + ": Rule '" + name + "' missing condition", kSeverityError));
  }
  // A missing deny message is only a warning and, unlike the two errors above, has no stage
  // prefix.
  if (text::TrimSpace(rule.DenyMessage).empty()) {
    r.issues.push_back(
        makeIssue(name, "Rule '" + name + "' missing deny message", kSeverityWarning));
  }
  return r;
}

CheckResult ConditionLengthRule::Check(const policy::Rule& rule, std::string_view,
                                       const LinterConfig& config) const {
  CheckResult r;
  const auto length = static_cast<int64_t>(rule.Condition.size());  // bytes
  if (length > config.MaxConditionLength) {
    r.issues.push_back(
        makeIssue(rule.Name,
                  "Condition is very long (" + std::to_string(length) + " > " +
                      std::to_string(config.MaxConditionLength) +
                      " characters), consider simplifying or breaking into multiple rules",
                  kSeverityWarning));
  }
  return r;
}

}  // namespace planwarden::linter

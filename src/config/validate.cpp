/*
 * Checks a decoded policy: there must be at least one rule somewhere, and each rule's name,
 * condition and deny message must be non-blank. Rule failures are raised through fault as
 * RuleFault errors carrying the stage index and the rule's position, which explainInvalid reads
 * back to locate the rule in the file.
 */
#include "config/validate.h"

#include <memory>
#include <string>

#include "text/unicode.h"

namespace planwarden::config {

namespace {

types::Unexpected fault(std::string_view stage, size_t index, std::string message) {
  return types::Unexpected(types::Error(
      std::make_shared<RuleFault>(policy::StageIndex(stage), index, std::move(message))));
}

types::Unexpected ruleError(const policy::Rule& rule, std::string_view stage, size_t index,
                            std::string_view what) {
  return fault(
      stage, index,
      "rule '" + rule.Name + "' in stage " + std::string(stage) + ": " + std::string(what));
}

}  // namespace

types::Result<void> validateRule(std::string_view stage, size_t index, const policy::Rule& rule) {
  // A rule without a name is identified by its position instead, as in "rule 2 in stage pre_plan:
  // name cannot be empty".
  if (text::TrimSpace(rule.Name).empty()) {
    return fault(stage, index,
                 "rule " + std::to_string(index) + " in stage " + std::string(stage) +
                     ": name cannot be empty");
  }
  // TrimSpace makes a field of only whitespace count as empty.
  if (text::TrimSpace(rule.Condition).empty()) {
    return ruleError(rule, stage, index, "condition cannot be empty");
  }
  if (text::TrimSpace(rule.DenyMessage).empty()) {
    return ruleError(rule, stage, index, "deny_message cannot be empty");
  }
  return {};
}

types::Result<void> validatePolicy(const policy::Policy& p) {
  bool any = false;
  // The emptiness check runs first, so a policy with no rules reports that instead of any rule
  // fault.
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) any = any || !p.Stage(s).empty();
  if (!any) {
    return types::Unexpected(
        types::MakeError("policy must contain at least one rule in any stage"));
  }
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    const std::vector<policy::Rule>& rules = p.Stage(s);
    for (size_t i = 0; i < rules.size(); ++i) {
      // Validation stops at the first bad rule, checking stages in order and rules in order within
      // each stage.
      if (auto r = validateRule(policy::kStageKeys[s], i, rules[i]); !r) return r;
    }
  }
  return {};
}

}  // namespace planwarden::config

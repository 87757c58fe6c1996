// The in-memory policy: rules grouped by the lifecycle stage they apply to.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace planwarden::policy {

// The stage keys, in the fixed order in which every component walks them.
inline constexpr std::array<std::string_view, 4> kStageKeys = {"pre_plan", "pre_apply",
                                                               "post_apply", "pre_destroy"};

// The index of key in kStageKeys (exact, case-sensitive), or kStageKeys.size().
size_t StageIndex(std::string_view key);
// The same for a stage word as a user writes it: the key ("pre_apply") or
// the command's spelling ("pre-apply").
size_t StageOfWord(std::string_view word);

struct Rule {
  std::string Name;
  std::string Description;
  std::string Condition;
  std::string DenyMessage;
  std::string Action;

  bool operator==(const Rule&) const = default;
};

// A rule's fields: the key the policy file gives each, and the member it
// fills, in the order the format lists them.
struct RuleField {
  std::string_view key;
  std::string Rule::*member;
};
inline constexpr std::array<RuleField, 5> kRuleFields = {{
    {"name", &Rule::Name},
    {"description", &Rule::Description},
    {"condition", &Rule::Condition},
    {"deny_message", &Rule::DenyMessage},
    {"action", &Rule::Action},
}};
// The same keys alone.
inline constexpr std::array<std::string_view, kRuleFields.size()> kRuleFieldKeys = [] {
  std::array<std::string_view, kRuleFields.size()> keys{};
  for (size_t f = 0; f < keys.size(); ++f) keys[f] = kRuleFields[f].key;
  return keys;
}();

// The result of GetRulesForStage: the stage's rules, and whether there is any.
struct StageRules {
  std::span<const Rule> rules;
  bool found = false;
};

struct Policy {
  std::vector<Rule> PrePlan;
  std::vector<Rule> PreApply;
  std::vector<Rule> PostApply;
  std::vector<Rule> PreDestroy;

  // The stage's list, for one of the four keys; an empty list and false for
  // any other text.
  StageRules GetRulesForStage(std::string_view stage) const;

  // The list of kStageKeys[index] (index < 4).
  std::vector<Rule>& Stage(size_t index);
  const std::vector<Rule>& Stage(size_t index) const;

  bool operator==(const Policy&) const = default;
};

}  // namespace planwarden::policy

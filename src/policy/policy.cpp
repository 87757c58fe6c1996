/*
 * Maps stage names to indices in kStageKeys and indices to the four rule lists of a Policy;
 * GetRulesForStage joins the two, and the non-const Stage reuses the const one so the switch
 * exists once.
 */
#include "policy/policy.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

namespace planwarden::policy {

size_t StageIndex(std::string_view key) {
  for (size_t i = 0; i < kStageKeys.size(); ++i) {
    if (kStageKeys[i] == key) return i;
  }
  return kStageKeys.size();
}

size_t StageOfWord(std::string_view word) {
  std::string key(word);
  // Every hyphen becomes an underscore, so "pre-apply" and "pre_apply" both give index 1.
  std::replace(key.begin(), key.end(), '-', '_');
  return StageIndex(key);
}

std::vector<Rule>& Policy::Stage(size_t index) {
  return const_cast<std::vector<Rule>&>(std::as_const(*this).Stage(index));
}

const std::vector<Rule>& Policy::Stage(size_t index) const {
  assert(index < kStageKeys.size());
  // The cases follow kStageKeys order; when assertions are compiled out, an index past 3 falls to
  // PreDestroy.
  switch (index) {
    case 0:
      return PrePlan;
    case 1:
      return PreApply;
    case 2:
      return PostApply;
    default:
      return PreDestroy;
  }
}

StageRules Policy::GetRulesForStage(std::string_view stage) const {
  size_t i = StageIndex(stage);
  if (i == kStageKeys.size()) return {};
  const std::vector<Rule>& rules = Stage(i);
  return {rules, !rules.empty()};
}

}  // namespace planwarden::policy

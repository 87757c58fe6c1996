// The performance rules: costly regex literals and complex conditions.
#pragma once

#include <cstdint>
#include <string_view>

#include "linter/patterns.h"
#include "linter/rule_util.h"

namespace planwarden::linter {

inline constexpr RuleInfo kRegexComplexityInfo = {
    "regex_complexity", kCategoryPerformance, kSeverityWarning,
    "Analyzes regex patterns for potential performance issues and catastrophic backtracking"};
inline constexpr RuleInfo kConditionComplexityInfo = {
    "condition_complexity", kCategoryPerformance, kSeverityInfo,
    "Analyzes condition complexity to identify potentially slow evaluations"};

class RegexComplexityRule final : public BuiltinRule<kRegexComplexityInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class ConditionComplexityRule final : public BuiltinRule<kConditionComplexityInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
  static int64_t calculateComplexityScore(std::string_view condition);
  static int64_t calculateNestingDepth(std::string_view condition);
};

// The explanation attached to a complexity-table entry: its own, or the
// generic one for an entry that has none.
std::string_view complexityExplanation(const NamedPattern& entry);

}  // namespace planwarden::linter

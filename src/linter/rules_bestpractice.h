// The best-practice rules: deprecated functions, rule naming, descriptions.
#pragma once

#include "linter/rule_util.h"

namespace planwarden::linter {

// This category is deprecation, so this rule runs only when LinterConfig::CheckDeprecatedFuncs is
// set, while the two best_practice rules below are always applied.
inline constexpr RuleInfo kDeprecatedFunctionInfo = {
    "deprecated_functions", kCategoryDeprecation, kSeverityInfo,
    "Identifies deprecated or problematic template functions"};
// The info severity matches what the check emits, since every issue these three rules report is
// info.
inline constexpr RuleInfo kNamingConventionInfo = {
    "naming_convention", kCategoryBestPractice, kSeverityInfo,
    "Checks for consistent naming conventions in rule names"};
inline constexpr RuleInfo kDescriptionQualityInfo = {
    "description_quality", kCategoryBestPractice, kSeverityInfo,
    "Checks for meaningful and helpful rule descriptions"};

// The name, category, severity and description come from the RuleInfo template argument, so each
// class here supplies only Check, which ignores both stage and config.
class DeprecatedFunctionRule final : public BuiltinRule<kDeprecatedFunctionInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class NamingConventionRule final : public BuiltinRule<kNamingConventionInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class DescriptionQualityRule final : public BuiltinRule<kDescriptionQualityInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

}  // namespace planwarden::linter

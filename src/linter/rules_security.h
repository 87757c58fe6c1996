// The security rules: sensitive assignments, dangerous words and injection
// shapes, named kinds of secrets and trivially true conditions.
#pragma once

#include "linter/rule_util.h"

namespace planwarden::linter {

// All three rules are kCategorySecurity, so LinterConfig::CheckSecurityPatterns turns them on and
// off together.
inline constexpr RuleInfo kSecurityPatternInfo = {
    "security_patterns", kCategorySecurity, kSeverityWarning,
    "Detects hardcoded sensitive data patterns (passwords, API keys, secrets)"};
// The listed severity is the strongest this rule emits: dangerous-word hits are warnings, and only
// injection shapes are errors.
inline constexpr RuleInfo kTemplateInjectionInfo = {
    "template_injection", kCategorySecurity, kSeverityError,
    "Detects potential template injection patterns and dangerous functions"};
// Secret matches are errors, while a trivially true condition caught by this rule is reported at
// info.
inline constexpr RuleInfo kHardcodedSecretsInfo = {
    "hardcoded_secrets", kCategorySecurity, kSeverityError,
    "Detects various forms of hardcoded secrets and credentials"};

// This rule reports only warnings, one for each sensitive-pattern entry that matches the
// condition.
class SecurityPatternRule final : public BuiltinRule<kSecurityPatternInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class TemplateInjectionRule final : public BuiltinRule<kTemplateInjectionInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class HardcodedSecretsRule final : public BuiltinRule<kHardcodedSecretsInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

}  // namespace planwarden::linter

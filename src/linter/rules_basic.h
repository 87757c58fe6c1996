// The basic rules: required fields, template syntax, condition length.
#pragma once

#include <optional>
#include <string_view>

#include "linter/rule_util.h"
#include "tmpl/func.h"

namespace planwarden::linter {

inline constexpr RuleInfo kBasicValidationInfo = {
    "basic_validation", kCategorySyntax, kSeverityError,
    "Validates basic rule structure (name, condition, deny_message)"};
inline constexpr RuleInfo kTemplateSyntaxInfo = {
    "template_syntax", kCategorySyntax, kSeverityError,
    "Validates template syntax in conditions and deny messages"};
inline constexpr RuleInfo kConditionLengthInfo = {
    "condition_length", kCategoryComplexity, kSeverityWarning,
    "Checks for overly long conditions that may be hard to maintain"};

class BasicValidationRule final : public BuiltinRule<kBasicValidationInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class TemplateSyntaxRule final : public BuiltinRule<kTemplateSyntaxInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

class ConditionLengthRule final : public BuiltinRule<kConditionLengthInfo> {
 public:
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig& config) const override;
};

// Parses text as a template named ruleName + "_" + fieldName with the stub
// function table; the issue, if any, names a parse error or unbalanced braces.
std::optional<Issue> validateTemplateSyntax(std::string_view ruleName, std::string_view text,
                                            std::string_view fieldName);

// The thirteen functions a linted template may call besides the built-ins.
// Nothing is executed; the entries only give the parser names and shapes.
const tmpl::FuncTable& lintStubFunctions();

}  // namespace planwarden::linter

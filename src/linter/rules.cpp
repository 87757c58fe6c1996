/*
 * Holds lint rules by name in a registry guarded by a reader-writer lock, filters them by the
 * category switches in LinterConfig, and runs the enabled ones concurrently on one policy rule.
 * ApplyRules copies the enabled pointers under a shared lock and then hands them to
 * applyRulesConcurrently, which gives each task its own result slot and merges the slots in
 * registration order. A rule that throws or returns an error adds one error issue in place of its
 * findings. defaultRegistry registers the eleven built-ins once, on first use.
 */
#include "linter/rules.h"

#include <exception>

#include "linter/pool.h"
#include "linter/rules_basic.h"
#include "linter/rules_bestpractice.h"
#include "linter/rules_performance.h"
#include "linter/rules_security.h"
#include "types/app_error.h"

namespace planwarden::linter {

using types::ErrorId;

std::unique_ptr<RuleRegistry> NewRuleRegistry() { return std::make_unique<RuleRegistry>(); }

types::Result<void> RuleRegistry::Register(RulePtr rule) {
  if (rule == nullptr) return types::Unexpected(types::NewAppError(ErrorId::kRegisterNil));
  std::string name = rule->Name();  // asked before the lock is taken
  if (name.empty()) return types::Unexpected(types::NewAppError(ErrorId::kRegisterEmptyName));
  std::unique_lock<std::shared_mutex> lock(mu_);
  // The duplicate check and the append run under one exclusive lock, so two concurrent
  // registrations of the same name cannot both succeed.
  for (const auto& entry : rules_) {
    if (entry.first == name) {
      const types::ErrorEntry& e = types::Entry(ErrorId::kRegisterDuplicate);
      return types::Unexpected(types::NewAppError(
          e.code, e.category, "Rule with name '" + name + "' is already registered"));
    }
  }
  rules_.emplace_back(std::move(name), std::move(rule));
  return {};
}

void RuleRegistry::RegisterDefaults() {
  const RulePtr defaults[] = {
      std::make_shared<BasicValidationRule>(),    std::make_shared<TemplateSyntaxRule>(),
      std::make_shared<ConditionLengthRule>(),    std::make_shared<SecurityPatternRule>(),
      std::make_shared<TemplateInjectionRule>(),  std::make_shared<HardcodedSecretsRule>(),
      std::make_shared<RegexComplexityRule>(),    std::make_shared<ConditionComplexityRule>(),
      std::make_shared<DeprecatedFunctionRule>(), std::make_shared<NamingConventionRule>(),
      std::make_shared<DescriptionQualityRule>(),
  };
  // Each Register result is dropped, and the order of this array becomes the merge order of every
  // report.
  for (const RulePtr& r : defaults) (void)Register(r);  // distinct, non-empty names
}

std::vector<std::string> RuleRegistry::List() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  std::vector<std::string> names;
  names.reserve(rules_.size());
  for (const auto& entry : rules_) names.push_back(entry.first);
  return names;
}

// Maps each gated category to its LinterConfig flag through a pointer-to-member, and the first
// matching gate decides. For example, any rule in kCategoryPerformance runs only when
// CheckRegexComplexity is true, so that one flag covers both regex_complexity and
// condition_complexity.
bool shouldApplyRule(const LinterRule& rule, const LinterConfig& config) {
  struct Gate {
    std::string_view category;
    bool LinterConfig::*flag;
  };
  static constexpr Gate kGates[] = {
      {kCategorySyntax, &LinterConfig::CheckTemplateSync},
      {kCategoryComplexity, &LinterConfig::CheckConditionLength},
      {kCategoryPerformance, &LinterConfig::CheckRegexComplexity},
      {kCategoryDeprecation, &LinterConfig::CheckDeprecatedFuncs},
      {kCategorySecurity, &LinterConfig::CheckSecurityPatterns},
  };
  const RuleCategory category = rule.Category();
  for (const Gate& g : kGates) {
    if (category == g.category) return config.*g.flag;
  }
  return true;  // best_practice and every category without a switch
}

std::vector<Issue> RuleRegistry::ApplyRules(policy::Rule rule, std::string stage,
                                            LinterConfig config) const {
  // Only the pointers are copied under the shared lock, so the checks run without holding it, and
  // the shared_ptr copies keep each rule alive for the run.
  std::vector<RulePtr> enabled;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    for (const auto& entry : rules_) {
      if (shouldApplyRule(*entry.second, config)) enabled.push_back(entry.second);
    }
  }
  return applyRulesConcurrently(enabled, rule, stage, config);
}

namespace {

// Outcome of one task: its findings, or an error that replaces them, plus the lint rule's name for
// the error message.
struct ruleResult {
  std::vector<Issue> issues;
  types::Error err;
  std::string ruleName;
};

// One task: the check, then the rule's name, delivered into the task's own
// slot so that no task waits to deliver.
ruleResult runTask(const LinterRule& lint_rule, const policy::Rule& rule, std::string_view stage,
                   const LinterConfig& config) {
  ruleResult r;
  // Exceptions become an error here, so a throwing rule turns into an error issue instead of
  // propagating, and ApplyRules can keep its promise never to fail.
  try {
    CheckResult c = lint_rule.Check(rule, stage, config);
    r.issues = std::move(c.issues);
    r.err = std::move(c.err);
  } catch (const std::exception& e) {
    r.err = types::MakeError(std::string("internal failure: ") + e.what());
  } catch (...) {
    r.err = types::MakeError("internal failure");
  }
  // Name is asked separately and after the check, so a throwing Name only blanks the name in the
  // message and does not discard the check's result.
  try {
    r.ruleName = lint_rule.Name();
  } catch (...) {
    r.ruleName.clear();
  }
  return r;
}

}  // namespace

std::vector<Issue> RuleRegistry::applyRulesConcurrently(const std::vector<RulePtr>& enabled,
                                                        const policy::Rule& rule,
                                                        std::string_view stage,
                                                        const LinterConfig& config) const {
  std::vector<Issue> merged;
  // When no rule is enabled, the result is an empty report and the pool is not used.
  if (enabled.empty()) return merged;
  // Slot i belongs to task i; Run returns once every task has delivered.
  std::vector<ruleResult> slots(enabled.size());
  lintPool().Run(enabled.size(),
                 [&](size_t i) { slots[i] = runTask(*enabled[i], rule, stage, config); });
  // Walking the slots by index yields registration order whatever the completion order. When r.err
  // is set, any issues the check also returned are dropped.
  for (ruleResult& r : slots) {
    if (r.err) {
      // The issue is filed under the policy rule's name; the lint rule's name appears only in the
      // message, e.g. "Error running linting rule 'x': ...", and is blank if Name threw.
      merged.push_back({rule.Name,
                        "Error running linting rule '" + r.ruleName + "': " + r.err.message(),
                        std::string(kSeverityError), 0});
    } else {
      for (Issue& issue : r.issues) merged.push_back(std::move(issue));
    }
  }
  return merged;
}

// A function-local static is initialised once and thread-safely on the first call, and the
// returned const reference lets callers only read the registry.
const RuleRegistry& defaultRegistry() {
  static const std::unique_ptr<RuleRegistry> registry = [] {
    auto r = NewRuleRegistry();
    r->RegisterDefaults();
    return r;
  }();
  return *registry;
}

}  // namespace planwarden::linter

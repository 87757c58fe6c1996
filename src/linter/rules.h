// The rule registry: lint rules keyed by name behind a reader-writer lock,
// category gating, and the concurrent application of the enabled rules to
// one policy rule.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linter/linter.h"
#include "types/result.h"

namespace planwarden::linter {

using RulePtr = std::shared_ptr<const LinterRule>;

class RuleRegistry {
 public:
  RuleRegistry() = default;
  RuleRegistry(const RuleRegistry&) = delete;
  RuleRegistry& operator=(const RuleRegistry&) = delete;

  // Refuses a null rule, an empty name and a name already registered
  // (AppErrors with code INTERNAL); a refusal changes nothing.
  types::Result<void> Register(RulePtr rule);
  // Registers the eleven built-in rules in catalogue order.
  void RegisterDefaults();

  // Runs every rule enabled by config on one policy rule, all at once, and
  // merges their findings in registration order, whichever ends first (the
  // report's order is promised to users). Never fails.
  std::vector<Issue> ApplyRules(policy::Rule rule, std::string stage, LinterConfig config) const;
  // Module-private: runs `enabled` concurrently; groups come in list order.
  std::vector<Issue> applyRulesConcurrently(const std::vector<RulePtr>& enabled,
                                            const policy::Rule& rule, std::string_view stage,
                                            const LinterConfig& config) const;

  // Registered names in registration order.
  std::vector<std::string> List() const;

 private:
  // Registration order, which is also the order rules are walked and their
  // findings merged, so that reports are the same on every run.
  std::vector<std::pair<std::string, RulePtr>> rules_;
  mutable std::shared_mutex mu_;
};

std::unique_ptr<RuleRegistry> NewRuleRegistry();

// Module-private: whether config enables rule, by its category.
bool shouldApplyRule(const LinterRule& rule, const LinterConfig& config);

// The process-wide registry holding the eleven built-in rules.
const RuleRegistry& defaultRegistry();

}  // namespace planwarden::linter

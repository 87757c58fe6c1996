// Stage evaluation: runs the rules of one stage of a policy against an input
// document, one rule after another in file order, and collects a Violation
// for every rule whose condition does not print "true".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "evaluator/bounded.h"
#include "policy/policy.h"
#include "types/error.h"
#include "types/violation.h"
#include "value/value.h"

namespace planwarden::evaluator {

// The verdict rule: a condition passes when what it printed, without the
// white space around it, is "true". `output` is what it printed; the
// trimmed text (the deny message's data when it fails) goes to `trimmed`.
bool ConditionPasses(std::string_view output, std::string_view* trimmed = nullptr);

// The data a stage is evaluated on: the document's root value, and the
// owner that keeps what it refers to alive (shared with worker threads).
struct Input {
  value::Value root;
  std::shared_ptr<const void> owner;
};

struct Outcome {
  bool passed = false;
  std::vector<types::Violation> violations;  // in rule order
  types::Error err;                          // when set, passed is false and violations is empty
};

// The two templates of a rule.
enum class RuleTemplate : uint8_t { kCondition, kDenyMessage };

// Chooses who hears of the field lookups of each template a rule runs
// (tmpl::FieldWatch; null: no one). Asked on the evaluating thread just
// before an execution starts. The execution keeps the watch alive: an
// abandoned one may still call it a little after Evaluate has returned.
class FieldWatches {
 public:
  virtual std::shared_ptr<tmpl::FieldWatch> Watch(const policy::Rule& rule, RuleTemplate which) = 0;

 protected:
  ~FieldWatches() = default;
};

class Evaluator {
 public:
  explicit Evaluator(const policy::Policy& policy) : policy_(&policy) {}

  // Evaluates the rules of `stage` ("pre_plan", "pre_apply", "post_apply",
  // "pre_destroy"; any other text is the error "invalid stage: <text>").
  Outcome Evaluate(const Input& input, std::string_view stage) const;

  // Who hears of field lookups; none by default. `watches` must outlive
  // the evaluations.
  void setFieldWatches(FieldWatches* watches) { watches_ = watches; }

  // Per-execution time limit; the default is the program's fixed limit.
  // Only tests shorten it.
  void setTimeLimitForTesting(std::chrono::nanoseconds limit) { limit_ = limit; }

  // None when the rule passes; an AppError POLICY_EVALUATION (message = the
  // rendered deny message) when it is violated; any other AppError when its
  // templates could not be parsed or run.
  types::Error evaluateRule(const Input& input, const policy::Rule& rule) const;

 private:
  // A rule's condition, parsed and, when it parsed, running.
  struct Prepared {
    types::Result<tmpl::TemplateSetPtr> condition;
    std::optional<PendingExecution> run;
  };
  // How a rule ended: passed, violated (with its deny message), or an error
  // that stops the stage.
  struct Verdict {
    types::Error err;
    bool violated = false;
    std::string message;
  };
  Prepared prepare(const Input& input, const policy::Rule& rule) const;
  Verdict finish(const Input& input, const policy::Rule& rule, Prepared& prepared) const;

  const policy::Policy* policy_;
  std::chrono::nanoseconds limit_ = kExecutionTimeLimit;
  FieldWatches* watches_ = nullptr;
};

inline Evaluator New(const policy::Policy& policy) { return Evaluator(policy); }

}  // namespace planwarden::evaluator

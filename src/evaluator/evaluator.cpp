#include "evaluator/evaluator.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "evaluator/functions.h"
#include "text/unicode.h"
#include "tmpl/parse.h"
#include "types/app_error.h"
#include "types/debug.h"
#include "value/arena.h"
#include "value/print.h"

namespace planwarden::evaluator {

using types::ErrorId;

namespace {

// The deny message's data: the condition's trimmed output as a text value,
// kept alive with its arena for as long as a worker may read it.
struct TextData {
  value::Arena arena;
  value::Value text;
};

// The watch of one template of a rule, if anyone listens, and an owner that
// keeps it alive beside what `owner` keeps.
tmpl::FieldWatch* watchFor(FieldWatches* watches, const policy::Rule& rule, RuleTemplate which,
                           std::shared_ptr<const void>& owner) {
  if (watches == nullptr) return nullptr;
  std::shared_ptr<tmpl::FieldWatch> w = watches->Watch(rule, which);
  if (w == nullptr) return nullptr;
  tmpl::FieldWatch* raw = w.get();
  owner =
      std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<tmpl::FieldWatch>>>(
          std::move(owner), std::move(w));
  return raw;
}

// The error's own text is never shown to the user otherwise: the stage
// reports only the code and the fixed sentence.
void logExecutionError(const policy::Rule& rule, const types::Error& err) {
  if (types::DebugMode()) types::DebugLog({"Rule execution error:", rule.Name, err.message()});
}

}  // namespace

bool ConditionPasses(std::string_view output, std::string_view* trimmed) {
  const std::string_view t = text::TrimSpace(output);
  if (trimmed != nullptr) *trimmed = t;
  return t == "true";
}

Evaluator::Prepared Evaluator::prepare(const Input& input, const policy::Rule& rule) const {
  Prepared p{tmpl::Parse(rule.Name, rule.Condition, FunctionTable()), std::nullopt};
  if (p.condition) {
    std::shared_ptr<const void> owner = input.owner;
    tmpl::FieldWatch* fields = watchFor(watches_, rule, RuleTemplate::kCondition, owner);
    p.run.emplace(startExecution(*p.condition, input.root, std::move(owner), limit_, fields));
  }
  return p;
}

Evaluator::Verdict Evaluator::finish(const Input& input, const policy::Rule& rule,
                                     Prepared& prepared) const {
  types::DebugLog({"Evaluating rule:", rule.Name});
  types::DebugLog({"Rule input:", input.root});
  auto fail = [&](ErrorId id, types::Error cause) {
    return Verdict{types::NewPolicyError(id, rule.Name, rule.Condition, std::move(cause)), false,
                   ""};
  };

  if (!prepared.condition) return fail(ErrorId::kConditionParse, prepared.condition.error());
  ExecutionOutcome ran = prepared.run->Await();
  if (ran.no_worker) return fail(ErrorId::kWorkerStart, ran.err);
  if (ran.err) {
    logExecutionError(rule, ran.err);
    // Only the time limit counts as a time-out; an execution error that
    // merely mentions the word (a key named "timeout") stays an execution error.
    return fail(ran.timed_out ? ErrorId::kConditionTimeout : ErrorId::kConditionExecute, ran.err);
  }

  std::string_view trimmed;
  const bool passes = ConditionPasses(ran.result, &trimmed);
  types::DebugLog({"Rule evaluation result:", trimmed});
  if (passes) return {};

  auto deny = tmpl::Parse(rule.Name + "_deny", rule.DenyMessage, FunctionTable());
  if (!deny) return fail(ErrorId::kDenyParse, deny.error());
  // The output moves into the deny message's data: held once, not twice,
  // while the deny message runs.
  std::shared_ptr<TextData> data;
  try {
    data = std::make_shared<TextData>();
    data->text = data->arena.Text(trimmed);
  } catch (const std::bad_alloc&) {
    return fail(ErrorId::kDenyExecute,
                types::MakeError("out of memory for the deny message's data"));
  }
  std::string().swap(ran.result);
  std::shared_ptr<const void> owner = data;
  tmpl::FieldWatch* fields = watchFor(watches_, rule, RuleTemplate::kDenyMessage, owner);
  ExecutionOutcome message =
      executeTemplateSafely(*deny, data->text, std::move(owner), limit_, fields);
  if (message.no_worker) return fail(ErrorId::kWorkerStart, message.err);
  if (message.err) {
    logExecutionError(rule, message.err);
    return fail(ErrorId::kDenyExecute, message.err);
  }
  return {types::Error(), true, std::move(message.result)};
}

types::Error Evaluator::evaluateRule(const Input& input, const policy::Rule& rule) const {
  Prepared p = prepare(input, rule);
  Verdict v = finish(input, rule, p);
  if (!v.violated) return v.err;
  // A violated rule: the verdict carries the rendered deny message.
  return types::NewPolicyError(types::Entry(ErrorId::kPolicyEvaluation).code, v.message, rule.Name,
                               rule.Condition, types::Error());
}

Outcome Evaluator::Evaluate(const Input& input, std::string_view stage) const {
  Outcome out;
  const size_t index = policy::StageIndex(stage);
  if (index >= policy::kStageKeys.size()) {
    out.err = types::MakeError("invalid stage: " + std::string(stage));
    return out;
  }
  // Rules are judged strictly in order, one at a time, each with its whole
  // limit from its own start. None is started ahead of its turn on idle
  // CPUs: the rule whose turn it is would share the allocator, compiled
  // patterns and memory with it, and could wait for it, so that a verdict
  // would depend on the machine. The document's parse is where CPUs help.
  for (const policy::Rule& rule : policy_->Stage(index)) {
    Prepared p = prepare(input, rule);
    Verdict v = finish(input, rule, p);
    if (v.violated) {
      out.violations.push_back({rule.Name, rule.Description, std::move(v.message)});
      continue;
    }
    if (!v.err) continue;
    out.violations.clear();
    out.err = std::move(v.err);
    return out;
  }
  out.passed = out.violations.empty();
  return out;
}

}  // namespace planwarden::evaluator

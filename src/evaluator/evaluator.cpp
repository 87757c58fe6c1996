#include "evaluator/evaluator.h"

#include <string>

#include "evaluator/functions.h"
#include "text/unicode.h"
#include "tmpl/parse.h"
#include "types/app_error.h"
#include "types/debug.h"
#include "value/arena.h"

namespace planwarden::evaluator {

using types::ErrorId;

namespace {

// The deny message's data: the condition's trimmed output as a text value,
// kept alive with its arena for as long as a worker may read it.
struct TextData {
  value::Arena arena;
  value::Value text;
};

}  // namespace

types::Error Evaluator::evaluateRule(const Input& input, const policy::Rule& rule) const {
  types::DebugLog({"Evaluating rule:", rule.Name});
  types::DebugLog({"Rule input:", input.root});
  auto fail = [&](ErrorId id, types::Error cause) {
    return types::NewPolicyError(id, rule.Name, rule.Condition, std::move(cause));
  };

  auto condition = tmpl::Parse(rule.Name, rule.Condition, FunctionTable());
  if (!condition) return fail(ErrorId::kConditionParse, condition.error());
  ExecutionOutcome ran = executeTemplateSafely(*condition, input.root, input.owner, limit_);
  if (ran.err) {
    // Only the time limit counts as a time-out; an execution error that
    // merely mentions the word (a key named "timeout") stays an execution error.
    return fail(ran.timed_out ? ErrorId::kConditionTimeout : ErrorId::kConditionExecute,
                ran.err);
  }

  const std::string trimmed(text::TrimSpace(ran.result));
  types::DebugLog({"Rule evaluation result:", trimmed});
  if (trimmed == "true") return types::Error();

  auto deny = tmpl::Parse(rule.Name + "_deny", rule.DenyMessage, FunctionTable());
  if (!deny) return fail(ErrorId::kDenyParse, deny.error());
  auto data = std::make_shared<TextData>();
  data->text = data->arena.Text(trimmed);
  ExecutionOutcome message = executeTemplateSafely(*deny, data->text, data, limit_);
  if (message.err) return fail(ErrorId::kDenyExecute, message.err);

  // A violated rule: the verdict carries the rendered deny message.
  return types::NewPolicyError(types::Entry(ErrorId::kPolicyEvaluation).code, message.result,
                               rule.Name, rule.Condition, types::Error());
}

Outcome Evaluator::Evaluate(const Input& input, std::string_view stage) const {
  Outcome out;
  const size_t index = policy::StageIndex(stage);
  if (index >= policy::kStageKeys.size()) {
    out.err = types::MakeError("invalid stage: " + std::string(stage));
    return out;
  }
  for (const policy::Rule& rule : policy_->Stage(index)) {
    types::Error err = evaluateRule(input, rule);
    if (!err) continue;
    const types::AppError* app = types::errorAs<types::AppError>(err);
    if (app != nullptr && app->IsCode(types::Entry(ErrorId::kPolicyEvaluation).code)) {
      out.violations.push_back({app->RuleName, rule.Description, app->Message});
      continue;
    }
    out.violations.clear();
    out.err = std::move(err);
    return out;
  }
  out.passed = out.violations.empty();
  return out;
}

}  // namespace planwarden::evaluator

#include "testrunner/eval.h"

#include <memory>

#include "config/config.h"
#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "parser/json.h"
#include "testrunner/field_misses.h"
#include "text/unicode.h"
#include "text/workflow_fence.h"
#include "value/arena.h"

namespace planwarden::testrunner {

namespace {

using evaluator::RuleTemplate;
using types::Unexpected;

// The rule named `name`, the first in stage order.
types::Result<policy::Rule> findRule(const std::string& path, const std::string& name) {
  auto loaded = config::Load(path);
  if (!loaded) return Unexpected(types::Wrap("failed to load policy: ", loaded.error()));
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    for (const policy::Rule& r : loaded->Stage(s)) {
      if (r.Name == name) return r;
    }
  }
  return Unexpected(types::MakeError("no rule named \"" + name + "\" in " + path));
}

// Runs one template text on data, telling `out` what it printed and `err`
// which references missed and which read a value unknown until apply
// (`input` names the data there).
types::Result<std::string> run(std::string_view set_name, const std::string& text,
                               value::Value data, std::shared_ptr<const void> owner,
                               std::string_view label, std::string_view input,
                               std::ostream& err) {
  auto parsed = ParseFields(set_name, text);
  if (!parsed) return Unexpected(parsed.error());
  const TemplateFields& fields = *parsed;
  auto places = std::make_shared<const UnknownPlaces>(data);
  auto record = std::make_shared<KeyRecord>(fields.keys, places);
  auto keep = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<KeyRecord>>>(
      std::move(owner), record);
  evaluator::ExecutionOutcome ran = evaluator::executeTemplateSafely(
      fields.set, data, keep, evaluator::kExecutionTimeLimit, record.get());
  if (ran.err) return Unexpected(ran.err);
  MarkHeld(fields, data, *record);
  for (const FieldMiss& m : MissesOf(fields, *record)) {
    if (m.unread) continue;
    err << text::ForLog("field miss: " + DescribeMiss(label, m) +
                        " was not present in the input\n");
  }
  for (const auto& [id, resource] : record->UnknownReads()) {
    err << text::ForLog("unknown value: " +
                        DescribeUnknown(label, ReferenceTo(fields, id),
                                        places->Address(resource), input) +
                        "\n");
  }
  return std::move(ran.result);
}

struct TextData {
  value::Arena arena;
  value::Value text;
};

}  // namespace

types::Result<int> RunEval(const EvalRequest& req, std::ostream& out, std::ostream& err) {
  policy::Rule rule;
  if (req.template_text.empty() == req.rule.empty()) {
    return Unexpected(
        types::MakeError("eval needs --template TEXT, or --policy FILE and --rule NAME"));
  }
  if (!req.rule.empty()) {
    if (req.policy_path.empty()) return Unexpected(types::MakeError("--rule needs --policy FILE"));
    auto found = findRule(req.policy_path, req.rule);
    if (!found) return Unexpected(found.error());
    rule = std::move(*found);
  }
  auto doc = parser::ParseJSON(req.input_path);
  if (!doc) return Unexpected(types::Wrap("failed to parse input: ", doc.error()));
  const std::string name = req.rule.empty() ? "eval" : rule.Name;
  const std::string& text = req.rule.empty() ? req.template_text : rule.Condition;
  auto output = run(name, text, (*doc)->Root(), *doc,
                    req.rule.empty() ? "template" : TemplateLabel(RuleTemplate::kCondition),
                    req.input_path, err);
  if (!output) return Unexpected(output.error());
  // What the template printed, as it is but for its controls (text::ForLog).
  out << text::ForLog(*output);
  out.flush();
  if (req.rule.empty()) return 0;

  // What the stage would make of it: "true" once trimmed passes; otherwise
  // the deny message runs on the trimmed output.
  const std::string trimmed(text::TrimSpace(*output));
  if (trimmed == "true") {
    err << text::ForLog("rule " + rule.Name + ": passes\n");
    return 0;
  }
  auto data = std::make_shared<TextData>();
  data->text = data->arena.Text(trimmed);
  auto message = run(rule.Name + "_deny", rule.DenyMessage, data->text, data,
                     TemplateLabel(RuleTemplate::kDenyMessage), "the condition's output", err);
  if (!message) return Unexpected(message.error());
  err << text::ForLog("rule " + rule.Name + ": fails; deny message: " + *message + "\n");
  return 0;
}

}  // namespace planwarden::testrunner

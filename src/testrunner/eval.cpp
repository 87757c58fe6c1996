#include "testrunner/eval.h"

#include <memory>

#include "config/config.h"
#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "files/read_file.h"
#include "parser/json.h"
#include "testrunner/field_misses.h"
#include "text/unicode.h"
#include "text/workflow_fence.h"
#include "value/arena.h"

namespace planwarden::testrunner {

namespace {

using evaluator::RuleTemplate;
using types::Unexpected;

// A rule of a policy, and where its templates are written.
struct FoundRule {
  policy::Rule rule;
  size_t stage = 0, index = 0;
  policy::PolicyPositions positions;
};

// The rule named `name`, the first in stage order.
types::Result<FoundRule> findRule(const std::string& path, const std::string& name) {
  auto loaded = config::Load(path);
  if (!loaded) return Unexpected(types::Wrap("failed to load policy: ", loaded.error()));
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    const std::vector<policy::Rule>& rules = loaded->Stage(s);
    for (size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].Name != name) continue;
      FoundRule found{rules[i], s, i, {}};
      if (auto bytes = files::ReadFile(path)) {
        if (auto positions = policy::PolicyPositions::Read(bytes->view())) {
          found.positions = std::move(*positions);
        }
      }
      return found;
    }
  }
  return Unexpected(types::MakeError("no rule named \"" + name + "\" in " + path));
}

// Where a template's references are written: for a rule, in its policy
// file; for a template given on the command line, in that text.
struct Where {
  const FoundRule* rule = nullptr;  // null: the text itself
  RuleTemplate which = RuleTemplate::kCondition;
  policy::FilePosition Locate(const FieldMiss& m) const {
    if (rule == nullptr) return {static_cast<uint32_t>(m.line), static_cast<uint32_t>(m.column)};
    return rule->positions.Locate(rule->stage, rule->index, TextOf(which), m.line, m.column);
  }
};

// Runs one template text on data, telling `out` what it printed and `err`
// which references missed.
types::Result<std::string> run(std::string_view set_name, const std::string& text,
                               value::Value data, std::shared_ptr<const void> owner,
                               std::string_view label, const Where& where, std::ostream& err) {
  auto parsed = ParseFields(set_name, text);
  if (!parsed) return Unexpected(parsed.error());
  const TemplateFields& fields = *parsed;
  auto record = std::make_shared<KeyRecord>(fields.keys);
  auto keep = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<KeyRecord>>>(
      std::move(owner), record);
  evaluator::ExecutionOutcome ran = evaluator::executeTemplateSafely(
      fields.set, data, keep, evaluator::kExecutionTimeLimit, record.get());
  if (ran.err) return Unexpected(ran.err);
  for (const FieldMiss& m : MissesOf(fields, *record)) {
    err << text::ForLog("field miss: " + DescribeMiss(label, where.Locate(m), m) +
                        " was not present in the input\n");
  }
  return std::move(ran.result);
}

struct TextData {
  value::Arena arena;
  value::Value text;
};

}  // namespace

types::Result<int> RunEval(const EvalRequest& req, std::ostream& out, std::ostream& err) {
  FoundRule found_rule;
  const policy::Rule& rule = found_rule.rule;
  if (req.template_text.empty() == req.rule.empty()) {
    return Unexpected(
        types::MakeError("eval needs --template TEXT, or --policy FILE and --rule NAME"));
  }
  if (!req.rule.empty()) {
    if (req.policy_path.empty()) return Unexpected(types::MakeError("--rule needs --policy FILE"));
    auto found = findRule(req.policy_path, req.rule);
    if (!found) return Unexpected(found.error());
    found_rule = std::move(*found);
  }
  auto doc = parser::ParseJSON(req.input_path);
  if (!doc) return Unexpected(types::Wrap("failed to parse input: ", doc.error()));
  const std::string name = req.rule.empty() ? "eval" : rule.Name;
  const std::string& text = req.rule.empty() ? req.template_text : rule.Condition;
  auto output = run(name, text, (*doc)->Root(), *doc,
                    req.rule.empty() ? "template" : TemplateLabel(RuleTemplate::kCondition),
                    {req.rule.empty() ? nullptr : &found_rule, RuleTemplate::kCondition}, err);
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
                     TemplateLabel(RuleTemplate::kDenyMessage),
                     {&found_rule, RuleTemplate::kDenyMessage}, err);
  if (!message) return Unexpected(message.error());
  err << text::ForLog("rule " + rule.Name + ": fails; deny message: " + *message + "\n");
  return 0;
}

}  // namespace planwarden::testrunner

#include "testrunner/eval.h"

#include <memory>
#include <optional>
#include <vector>

#include "config/config.h"
#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "files/read_file.h"
#include "parser/json.h"
#include "testrunner/field_misses.h"
#include "testrunner/test_file.h"
#include "text/quote.h"
#include "text/unicode.h"
#include "text/workflow_fence.h"
#include "value/arena.h"

namespace planwarden::testrunner {

namespace {

using evaluator::RuleTemplate;
using types::Unexpected;

// "pre_plan, pre_apply": the stages in `stages`.
std::string stageList(const std::vector<size_t>& stages) {
  std::string out;
  for (size_t s : stages) {
    if (!out.empty()) out += ", ";
    out += policy::kStageKeys[s];
  }
  return out;
}

// A rule of a policy, and where its templates are written.
struct FoundRule {
  policy::Rule rule;
  size_t stage = 0, index = 0;
  policy::PolicyPositions positions;
};

// `rules[i]` of stage `s`, with the positions of the policy file at `path`.
FoundRule foundAt(const std::string& path, const std::vector<policy::Rule>& rules, size_t s,
                  size_t i) {
  FoundRule found{rules[i], s, i, {}};
  if (auto bytes = files::ReadFile(path)) {
    if (auto positions = policy::PolicyPositions::Read(bytes->view())) {
      found.positions = std::move(*positions);
    }
  }
  return found;
}

// The rule named `name` of the stage `stage` names, or of the only stage
// that has one of that name when `stage` is empty.
types::Result<FoundRule> findRule(const std::string& path, const std::string& name,
                                  const std::string& stage) {
  auto loaded = config::Load(path);
  if (!loaded) return Unexpected(types::Wrap("failed to load policy: ", loaded.error()));
  std::vector<size_t> stages;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    for (const policy::Rule& r : loaded->Stage(s)) {
      if (r.Name == name) {
        stages.push_back(s);
        break;
      }
    }
  }
  const std::string quoted = "\"" + name + "\"";
  if (!stage.empty()) {
    const size_t want = policy::StageOfWord(stage);
    const std::vector<policy::Rule>& rules = loaded->Stage(want);
    for (size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].Name == name) return foundAt(path, rules, want, i);
    }
    std::string why = "no rule named " + quoted + " among the " +
                      std::string(policy::kStageKeys[want]) + " rules of " + path;
    if (!stages.empty()) why += " (it is a rule of " + stageList(stages) + ")";
    return Unexpected(types::MakeError(why));
  }
  if (stages.empty())
    return Unexpected(types::MakeError("no rule named " + quoted + " in " + path));
  if (stages.size() > 1) {
    return Unexpected(types::MakeError("rule " + quoted + " is in more than one stage of " + path +
                                       " (" + stageList(stages) + "): say which with --stage"));
  }
  const std::vector<policy::Rule>& rules = loaded->Stage(stages[0]);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].Name == name) return foundAt(path, rules, stages[0], i);
  }
  return Unexpected(types::MakeError("no rule named " + quoted + " in " + path));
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
// which references missed and which read a value unknown until apply
// (`input` names the data there).
types::Result<std::string> run(std::string_view set_name, const std::string& text,
                               value::Value data, std::shared_ptr<const void> owner,
                               std::string_view label, const Where& where, std::string_view input,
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
    err << text::ForLog("field miss: " + DescribeMiss(label, where.Locate(m), m) +
                        " was not present in the input\n");
  }
  for (const auto& [id, resource] : record->UnknownReads()) {
    const FieldMiss ref = ReferenceTo(fields, id);
    err << text::ForLog(
        "unknown value: " +
        DescribeUnknown(label, where.Locate(ref), ref, places->Address(resource), input) + "\n");
  }
  return std::move(ran.result);
}

struct TextData {
  value::Arena arena;
  value::Value text;
};

// The document a case of a test file gives, with the test file as read.
struct CaseInput {
  TestFile file;
  const TestCase* chosen = nullptr;
};

types::Result<CaseInput> findCase(const std::string& path, const std::string& name) {
  auto read = ReadTestFile(path);
  if (!read) return Unexpected(read.error());
  CaseInput in{std::move(*read)};
  for (const TestCase& c : in.file.cases) {
    if (c.name == name) {
      in.chosen = &c;
      return in;
    }
  }
  return Unexpected(types::MakeError("no case named " + text::Quote(name) + " in " + path));
}

types::Result<parser::DocumentPtr> caseDocument(const TestCase& c) {
  auto doc = c.input_kind == InputKind::kFile ? parser::ParseJSON(c.input)
                                              : parser::ParseJSONBytes(c.input);
  if (!doc) return Unexpected(types::Wrap("failed to parse input: ", doc.error()));
  return doc;
}

// The flags that do not go together, in words; empty when they do.
std::string misuse(const EvalRequest& req) {
  const bool has_template = !req.template_text.empty() || !req.template_file.empty();
  if (!req.template_text.empty() && !req.template_file.empty()) {
    return "eval takes --template TEXT or --template-file FILE, not both";
  }
  if (has_template == !req.rule.empty()) {
    return "eval needs --template TEXT, or --policy FILE and --rule NAME";
  }
  if (!req.rule.empty() && req.policy_path.empty() && req.case_name.empty()) {
    return "--rule needs --policy FILE";
  }
  if (!req.stage.empty() && req.rule.empty()) return "--stage needs --rule NAME";
  if (!req.stage.empty() && policy::StageOfWord(req.stage) == policy::kStageKeys.size()) {
    return "stage " + text::Quote(req.stage) +
           " is none of pre_plan, pre_apply, post_apply, pre_destroy";
  }
  if (req.template_file == "-" && req.input_path == "-" && req.case_name.empty()) {
    return "standard input can give the template or the document, not both";
  }
  if (!req.case_name.empty() && req.input_path == "-") {
    return "--case reads a test file, not standard input";
  }
  return "";
}

types::Result<std::string> readTemplate(const std::string& path) {
  auto bytes = files::ReadFileOrStandardInput(path);
  if (!bytes) return Unexpected(types::Wrap("failed to read template: ", bytes.error()));
  return std::string(bytes->view());
}

// The case `req` names, if any; the case runs its stage of its policy,
// unless `req` says otherwise.
types::Result<std::optional<CaseInput>> caseOf(EvalRequest& req) {
  if (req.case_name.empty()) return std::optional<CaseInput>();
  auto found = findCase(req.input_path, req.case_name);
  if (!found) return Unexpected(found.error());
  if (req.policy_path.empty()) req.policy_path = found->file.policy;
  if (req.stage.empty()) {
    req.stage = !found->chosen->stage.empty() ? found->chosen->stage : found->file.stage;
  }
  return std::optional<CaseInput>(std::move(*found));
}

}  // namespace

types::Result<int> RunEval(const EvalRequest& given, std::ostream& out, std::ostream& err) {
  if (std::string why = misuse(given); !why.empty()) {
    return Unexpected(types::MakeError(why));
  }
  EvalRequest req = given;
  auto from_case = caseOf(req);
  if (!from_case) return Unexpected(from_case.error());
  FoundRule found_rule;
  const policy::Rule& rule = found_rule.rule;
  if (!req.rule.empty()) {
    auto found = findRule(req.policy_path, req.rule, req.stage);
    if (!found) return Unexpected(found.error());
    found_rule = std::move(*found);
  }
  std::string template_text = req.template_text;
  if (!req.template_file.empty()) {
    auto read = readTemplate(req.template_file);
    if (!read) return Unexpected(read.error());
    template_text = std::move(*read);
  }
  const std::optional<CaseInput>& in_case = *from_case;
  auto doc = in_case ? caseDocument(*in_case->chosen) : parser::ParseJSON(req.input_path);
  if (!doc) {
    return Unexpected(in_case ? doc.error() : types::Wrap("failed to parse input: ", doc.error()));
  }
  const std::string name = req.rule.empty() ? "eval" : rule.Name;
  const std::string& text = req.rule.empty() ? template_text : rule.Condition;
  auto output = run(name, text, (*doc)->Root(), *doc,
                    req.rule.empty() ? "template" : TemplateLabel(RuleTemplate::kCondition),
                    {req.rule.empty() ? nullptr : &found_rule, RuleTemplate::kCondition},
                    req.input_path, err);
  if (!output) return Unexpected(output.error());
  // What the template printed, as it is but for its controls (text::ForLog).
  out << text::ForLog(*output);
  out.flush();
  if (req.rule.empty()) return 0;

  // What the stage would make of it: the deny message runs on the trimmed
  // output of a condition that does not pass.
  std::string_view trimmed;
  if (evaluator::ConditionPasses(*output, &trimmed)) {
    err << text::ForLog("rule " + rule.Name + ": passes\n");
    return 0;
  }
  auto data = std::make_shared<TextData>();
  data->text = data->arena.Text(trimmed);
  auto message = run(rule.Name + "_deny", rule.DenyMessage, data->text, data,
                     TemplateLabel(RuleTemplate::kDenyMessage),
                     {&found_rule, RuleTemplate::kDenyMessage}, "the condition's output", err);
  if (!message) return Unexpected(message.error());
  err << text::ForLog("rule " + rule.Name + ": fails; deny message: " + *message + "\n");
  return 1;
}

}  // namespace planwarden::testrunner

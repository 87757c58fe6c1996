// planwarden-test fixture: reading the plan, choosing the resources, and
// writing the cut document as JSON or as a test case.
#include <memory>

#include "config/config.h"
#include "evaluator/evaluator.h"
#include "parser/json.h"
#include "testrunner/fixture.h"
#include "value/json_write.h"

namespace planwarden::testrunner {

namespace {

using types::MakeError;
using types::Unexpected;

// The stage of `policy` the request names, or its only stage with rules.
types::Result<size_t> stageOf(const policy::Policy& p, const FixtureRequest& req) {
  // An explicit --stage wins; StageOfWord returns kStageKeys.size() for a word that names no
  // stage.
  if (!req.stage.empty()) {
    const size_t s = policy::StageOfWord(req.stage);
    if (s == policy::kStageKeys.size()) {
      return Unexpected(MakeError("stage \"" + req.stage +
                                  "\" is none of pre_plan, pre_apply, post_apply, pre_destroy"));
    }
    return s;
  }
  // Without --stage, the stage must be the single stage that has rules; having none or several is
  // an error.
  std::vector<size_t> with_rules;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    if (!p.Stage(s).empty()) with_rules.push_back(s);
  }
  if (with_rules.size() == 1) return with_rules[0];
  if (with_rules.empty())
    return Unexpected(MakeError("the policy " + req.policy_path + " has no rules"));
  return Unexpected(MakeError("the policy " + req.policy_path +
                              " has rules for more than one stage: say which with --stage"));
}

// The rules of the stage that fail on the document.
types::Result<std::vector<types::Violation>> failing(const policy::Policy& p, size_t stage,
                                                     const evaluator::Input& input) {
  // Only the chosen stage's rules run, and an evaluation error takes precedence over any
  // violations.
  evaluator::Evaluator eval(p);
  evaluator::Outcome o = eval.Evaluate(input, policy::kStageKeys[stage]);
  if (o.err) return Unexpected(types::Wrap("policy evaluation failed: ", o.err));
  return std::move(o.violations);
}

// Keeps the arena together with the document built in it; the Cut is passed to the second
// evaluation as the input's owner.
struct Cut {
  value::Arena arena;
  value::Value root;
};

void writeCase(std::ostream& out, const FixtureRequest& req, std::string_view stage,
               const std::string& json, const std::vector<types::Violation>* fails) {
  // Writes one entry of a cases list: the name as a JSON string, an optional stage, the document
  // as a block and fails as an inline list.
  std::string text = "  - name: ";
  value::AppendJSONString(text, req.case_name);
  text += "\n";
  if (!stage.empty()) text += "    stage: " + std::string(stage) + "\n";
  text += "    json: |\n";
  size_t start = 0;
  // Each line is indented six spaces. Because json ends with a newline, the loop stops after the
  // last line without adding an empty one, so "{\n}\n" gives two lines.
  while (start < json.size()) {
    const size_t end = json.find('\n', start);
    text += "      " + json.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  text += "    fails: [";
  // With no policy, fails is null, so the output is fails: [].
  for (size_t i = 0; fails != nullptr && i < fails->size(); ++i) {
    if (i > 0) text += ", ";
    value::AppendJSONString(text, (*fails)[i].RuleName);
  }
  text += "]\n";
  out << text;
}

}  // namespace

types::Result<int> RunFixture(const FixtureRequest& req, std::ostream& out) {
  // The arguments are checked before the plan is read, so a bad request fails without any parsing.
  if (req.addresses.empty() && req.policy_path.empty()) {
    return Unexpected(MakeError(
        "fixture needs resource addresses, or --policy FILE to keep those its failing rules name"));
  }
  if (!req.stage.empty() && req.policy_path.empty()) {
    return Unexpected(MakeError("--stage needs --policy FILE"));
  }
  auto doc = parser::ParseJSON(req.plan_path);
  if (!doc) return Unexpected(types::Wrap("failed to parse input: ", doc.error()));
  const value::Value root = (*doc)->Root();
  // Explicit addresses are always kept; with a policy, addresses named in failing deny messages
  // are added.
  std::set<std::string> keep(req.addresses.begin(), req.addresses.end());

  std::shared_ptr<const policy::Policy> policy;
  size_t stage = 0;
  if (!req.policy_path.empty()) {
    auto loaded = config::Load(req.policy_path);
    if (!loaded) return Unexpected(types::Wrap("failed to load policy: ", loaded.error()));
    policy = std::make_shared<const policy::Policy>(std::move(*loaded));
    auto s = stageOf(*policy, req);
    if (!s) return Unexpected(s.error());
    stage = *s;
    // This evaluation runs on the real plan and decides what to keep; a second one on the cut
    // decides the case's fails.
    auto fails = failing(*policy, stage, {root, *doc});
    if (!fails) return Unexpected(fails.error());
    // Only addresses the document holds can be picked out of deny messages.
    const std::vector<std::string> all = ResourceAddresses(root);
    for (const types::Violation& v : *fails) {
      for (std::string& a : NamedIn(v.DenyMessage, all)) keep.insert(std::move(a));
    }
    // An empty keep is an error; the message tells whether no rule failed or the messages named no
    // known resource.
    if (keep.empty()) {
      return Unexpected(MakeError(
          fails->empty() ? "no " + std::string(policy::kStageKeys[stage]) + " rule fails on " +
                               req.plan_path + ": name the resources to keep"
                         : "the deny messages of the failing rules name no resource of " +
                               req.plan_path + ": name the resources to keep"));
    }
  }

  auto cut = std::make_shared<Cut>();
  cut->root = CutFixture(cut->arena, root, keep);
  std::string json;
  value::AppendJSON(json, cut->root, 2);
  json += "\n";
  // Without a case name, the output is the bare JSON and no second evaluation runs.
  if (req.case_name.empty()) {
    out << json;
    return 0;
  }
  // Without --policy there are no rules to run, so the case has no stage and an empty fails list.
  if (!policy) {
    writeCase(out, req, "", json, nullptr);
    return 0;
  }
  // The case says what the rules make of the fixture itself, stand-ins and all.
  auto fails = failing(*policy, stage, {cut->root, cut});
  if (!fails) return Unexpected(fails.error());
  writeCase(out, req, policy::kStageKeys[stage], json, &*fails);
  return 0;
}

}  // namespace planwarden::testrunner

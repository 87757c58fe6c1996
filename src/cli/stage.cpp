#include "cli/stage.h"

#include <memory>

#include "config/config.h"
#include "evaluator/evaluator.h"
#include "parser/json.h"
#include "text/workflow_fence.h"
#include "types/debug.h"
#include "value/print.h"

namespace planwarden::cli {

namespace {

// Rule names, descriptions and deny messages come from the policy and the
// plan under review: the report goes out through text::ForLog, in one piece,
// so that a fence, when one is needed, holds all of it.
void printViolations(const std::vector<types::Violation>& violations, std::ostream& out) {
  std::string report = "Policy violations:\n";
  for (const types::Violation& v : violations) {
    report += "- Rule: " + v.RuleName + "\n  Description: " + v.Description +
              "\n  Message: " + v.DenyMessage + "\n\n";
  }
  out << text::ForLog(report);
}

}  // namespace

types::Result<int> runStage(std::string_view stage_key, const std::string& policy_path,
                            const std::string& input_path, std::ostream& out) {
  auto loaded = config::Load(policy_path);
  if (!loaded) return types::Unexpected(types::Wrap("failed to load policy: ", loaded.error()));
  // The policy lives until the process exits: executions abandoned after a
  // time-out may still refer to its texts.
  auto policy = std::make_shared<const policy::Policy>(std::move(*loaded));

  if (!policy->GetRulesForStage(stage_key).found) {
    out << "No '" << stage_key << "' stage defined in policy file. Skipping checks.\n";
    return 1;
  }

  auto document = parser::ParseJSON(input_path);
  if (!document) {
    return types::Unexpected(types::Wrap("failed to parse input: ", document.error()));
  }
  const parser::DocumentPtr& doc = *document;
  types::DebugLog({"Parsed input:", doc->Root()});

  evaluator::Evaluator eval = evaluator::New(*policy);
  evaluator::Outcome outcome = eval.Evaluate({doc->Root(), doc}, stage_key);
  if (outcome.err) {
    return types::Unexpected(types::Wrap("policy evaluation failed: ", outcome.err));
  }
  if (!outcome.passed) {
    printViolations(outcome.violations, out);
    return 1;
  }
  out << "All policy checks passed.\n";
  return 0;
}

}  // namespace planwarden::cli

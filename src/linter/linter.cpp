/*
 * Reads one policy file, decodes it and runs the shared rule registry over every rule of every
 * stage, returning all findings as one list. The findings come grouped by stage in `kStageKeys`
 * order, then by rule in file order, then in the order the registry's `ApplyRules` returns them.
 * `LintPolicyFile` only supplies `DefaultLinterConfig()`. `Init` compiles the fixed patterns and
 * builds the registry ahead of the first lint, so a pattern error surfaces before any file is
 * linted.
 */
#include "linter/linter.h"

#include "files/read_file.h"
#include "linter/patterns.h"
#include "linter/rules.h"
#include "policy/yaml_reader.h"
#include "types/app_error.h"

namespace planwarden::linter {

using types::ErrorId;

LinterConfig DefaultLinterConfig() {
  LinterConfig c;
  c.CheckTemplateSync = true;
  c.CheckConditionLength = true;
  c.MaxConditionLength = 200;
  c.CheckUnusedVariables = true;
  c.CheckRegexComplexity = true;
  c.CheckDeprecatedFuncs = true;
  c.CheckSecurityPatterns = true;
  return c;
}

types::Result<std::vector<Issue>> LintPolicyFile(const std::string& path, files::Accept accept) {
  return LintPolicyFileWithConfig(path, DefaultLinterConfig(), accept);
}

types::Result<std::vector<Issue>> LintPolicyFileWithConfig(const std::string& path,
                                                           LinterConfig config,
                                                           files::Accept accept) {
  auto bytes = files::ReadFile(path, 0, accept);
  if (!bytes) {
    return types::Unexpected(types::NewSystemError(ErrorId::kLintFileRead, bytes.error()));
  }
  // A zero-byte file gets its own error and is never handed to the decoder, so it does not read as
  // a policy with no rules.
  if (bytes->size == 0) return types::Unexpected(types::NewAppError(ErrorId::kLintEmpty));
  // The reader's own text and position stay in the cause, for the debug log.
  auto decoded = policy::DecodePolicy(bytes->view(), policy::kLintReaderSettings);
  if (!decoded) {
    return types::Unexpected(types::NewAppError(ErrorId::kLintSyntax, decoded.error()));
  }
  const policy::Policy& p = *decoded;
  std::vector<Issue> all;
  // Each stage's key is passed along with its rules, so a finding can name the stage it came from.
  for (size_t i = 0; i < policy::kStageKeys.size(); ++i) {
    std::vector<Issue> found = lintRulesWithConfig(p.Stage(i), policy::kStageKeys[i], config);
    all.insert(all.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  }
  return all;
}

std::vector<Issue> lintRulesWithConfig(const std::vector<policy::Rule>& rules,
                                       std::string_view stage, const LinterConfig& config) {
  const RuleRegistry& registry = defaultRegistry();
  std::vector<Issue> all;
  for (const policy::Rule& rule : rules) {
    std::vector<Issue> found = registry.ApplyRules(rule, std::string(stage), config);
    all.insert(all.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  }
  return all;
}

// The pattern error is returned before the registry is touched; on success the registry is built
// now, not by the first lint, and the reference is dropped.
types::Result<void> Init() {
  types::Result<void> loaded = loadPatternTables();
  if (!loaded) return loaded;
  (void)defaultRegistry();
  return {};
}

}  // namespace planwarden::linter

// The linter: the contract every lint rule implements, the finding record,
// the switches of a lint run, and the driver that lints one policy file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/read_file.h"
#include "policy/policy.h"
#include "types/result.h"

namespace planwarden::linter {

// The group a lint rule belongs to; gating enables rules by category.
using RuleCategory = std::string;

inline constexpr std::string_view kCategorySyntax = "syntax";
inline constexpr std::string_view kCategoryComplexity = "complexity";
inline constexpr std::string_view kCategoryPerformance = "performance";
inline constexpr std::string_view kCategoryDeprecation = "deprecation";
inline constexpr std::string_view kCategorySecurity = "security";
inline constexpr std::string_view kCategoryBestPractice = "best_practice";

inline constexpr std::string_view kSeverityError = "error";
inline constexpr std::string_view kSeverityWarning = "warning";
inline constexpr std::string_view kSeverityInfo = "info";

// One finding about one policy rule.
struct Issue {
  std::string RuleName;  // the policy rule's Name as decoded, or "Unnamed Rule"
  std::string Message;
  std::string Severity;  // "error", "warning" or "info"
  int64_t Line = 0;      // no rule fills it in

  friend bool operator==(const Issue&, const Issue&) = default;
};

// The switches and the one limit of a lint run.
struct LinterConfig {
  bool CheckTemplateSync = false;
  bool CheckConditionLength = false;
  int64_t MaxConditionLength = 0;
  bool CheckUnusedVariables = false;  // carried along; nothing reads it
  bool CheckRegexComplexity = false;
  bool CheckDeprecatedFuncs = false;
  bool CheckSecurityPatterns = false;
};

// What a check returns: its findings, or an error when the check itself
// failed (the findings are then dropped by the application).
struct CheckResult {
  std::vector<Issue> issues;
  types::Error err;
};

// One lint rule. Implementations hold no state between calls and must allow
// Check to be called from any thread (never by two at once for one object).
class LinterRule {
 public:
  virtual ~LinterRule() = default;
  virtual RuleCategory Category() const = 0;
  virtual CheckResult Check(const policy::Rule& rule, std::string_view stage,
                            const LinterConfig& config) const = 0;
  virtual std::string Description() const = 0;
  virtual std::string Name() const = 0;
  virtual std::string Severity() const = 0;
};

// The settings every lint run of the program uses: all switches on, limit 200.
LinterConfig DefaultLinterConfig();

// Lints one policy file with DefaultLinterConfig(). On error the findings are
// empty and the error is an AppError (FILE_SYSTEM with the read error as its
// cause, INPUT_MISSING, or LINT_SYNTAX with the reader's error, position
// included, as its cause); the path never appears in it.
// A file found by listing a directory is read only when it is a regular
// file (`accept` kFilesOnly), so that a FIFO there cannot make lint wait.
types::Result<std::vector<Issue>> LintPolicyFile(
    const std::string& path, files::Accept accept = files::Accept::kFilesAndStreams);
types::Result<std::vector<Issue>> LintPolicyFileWithConfig(
    const std::string& path, LinterConfig config,
    files::Accept accept = files::Accept::kFilesAndStreams);

// Module-private: the findings of one stage's rules, in file order.
std::vector<Issue> lintRulesWithConfig(const std::vector<policy::Rule>& rules,
                                       std::string_view stage, const LinterConfig& config);

// Compiles the linter's fixed patterns and builds the process-wide registry;
// the lint command calls it before linting, later calls do nothing more. The
// error, the same on every call, is a fixed pattern's that failed to compile
// ("Failed to compile sensitive pattern api_key: ..."); the rules then find
// nothing with the patterns.
types::Result<void> Init();

}  // namespace planwarden::linter

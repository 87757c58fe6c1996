/*
 * Builds the application's error values and their text. Each id of ErrorId has one row in kTable
 * giving its code, category and fixed message; Entry reads that row by the id's number. The
 * factories create an AppError on the heap, fill the fields of its kind (file, rule and condition,
 * cause) and wrap it in an Error. Error() and FullText() turn it back into text, FullText
 * following the chain of causes. IsCode and IsCategory test an Error only when it holds an
 * AppError.
 */
#include "types/app_error.h"

#include <cstddef>

namespace planwarden::types {

std::string AppError::Error() const {
  std::string s = "[" + Code + "] " + Message;
  if (!Details.empty()) s += ": " + Details;
  return s;
}

// The suffixes come in a fixed order: rule, then file, then the cause's own full text.
std::string AppError::FullText() const {
  std::string s = Error();
  if (!RuleName.empty()) s += " (rule '" + RuleName + "')";
  if (!Filename.empty()) s += " (file " + Filename + ")";
  // Recursion goes down the cause chain and stops at the first empty Error, so the whole chain
  // ends up on one line.
  if (Cause) s += ": " + Cause.FullText();
  return s;
}

namespace {

constexpr std::string_view kUser = kCategoryUser;
constexpr std::string_view kSystem = kCategorySystem;
constexpr std::string_view kPolicy = kCategoryPolicy;

struct Row {
  ErrorId id;
  ErrorEntry entry;
};

// Rows whose message is empty take their text elsewhere: they yield "[CODE] " unless the caller
// sets Message or Details. Several ids share a code, so a code alone does not tell them apart.
constexpr Row kTable[] = {
    {ErrorId::kConfigFileRead, {"CONFIG_FILE_READ", kUser, "Failed to read policy file"}},
    {ErrorId::kConfigFileParse, {"CONFIG_FILE_PARSE", kUser, "Failed to parse policy YAML"}},
    {ErrorId::kConfigValidation, {"CONFIG_VALIDATION", kUser, "Policy validation failed"}},
    {ErrorId::kInputFileRead, {"FILE_SYSTEM", kSystem, "Failed to read input file"}},
    {ErrorId::kInputEmpty, {"INPUT_MISSING", kUser, "Input file is empty"}},
    {ErrorId::kInputParse, {"INPUT_PARSE", kUser, "Failed to parse JSON input"}},
    {ErrorId::kInputInvalid, {"INPUT_INVALID", kUser, "Input file contains no valid data"}},
    {ErrorId::kConditionParse,
     {"POLICY_PARSE", kPolicy, "Failed to parse rule condition template"}},
    {ErrorId::kDenyParse, {"POLICY_PARSE", kPolicy, "Failed to parse rule deny message template"}},
    {ErrorId::kConditionExecute, {"RULE_EXECUTION", kPolicy, "Failed to execute rule condition"}},
    {ErrorId::kDenyExecute, {"RULE_EXECUTION", kPolicy, "Failed to execute rule deny message"}},
    {ErrorId::kConditionTimeout,
     {"TEMPLATE_TIMEOUT", kPolicy, "Rule condition evaluation timed out"}},
    // The message is the rendered deny message.
    {ErrorId::kPolicyEvaluation, {"POLICY_EVALUATION", kPolicy, ""}},
    // No thread could be started to run a rule's template (the system's
    // reason is the cause).
    {ErrorId::kWorkerStart, {"INTERNAL", kSystem, "Failed to start a worker thread"}},
    {ErrorId::kLintFileRead, {"FILE_SYSTEM", kSystem, "Failed to read policy file for linting"}},
    {ErrorId::kLintEmpty, {"INPUT_MISSING", kUser, "Policy file is empty"}},
    {ErrorId::kLintSyntax, {"LINT_SYNTAX", kUser, "Invalid YAML syntax in policy file"}},
    {ErrorId::kRegisterNil, {"INTERNAL", kSystem, "Cannot register nil rule"}},
    {ErrorId::kRegisterEmptyName, {"INTERNAL", kSystem, "Rule name cannot be empty"}},
    // The message names the rule: "Rule with name '...' is already registered".
    {ErrorId::kRegisterDuplicate, {"INTERNAL", kSystem, ""}},
};

// Entry indexes the table by id: one row per id, in the order of ErrorId.
consteval bool oneRowPerIdInOrder() {
  // Each row's id must equal its index, and the row count must be kRegisterDuplicate plus one.
  // Inserting an id in ErrorId needs its row at the same place.
  size_t i = 0;
  for (const Row& row : kTable) {
    if (static_cast<size_t>(row.id) != i++) return false;
  }
  return i == static_cast<size_t>(ErrorId::kRegisterDuplicate) + 1;
}
static_assert(oneRowPerIdInOrder(), "kTable needs one row per ErrorId, in the order of ErrorId");

std::shared_ptr<AppError> Make(std::string_view code, std::string_view category,
                               std::string_view message) {
  auto e = std::make_shared<AppError>();
  e->Code = code;
  e->Category = category;
  e->Message = message;
  return e;
}

}  // namespace

// Direct indexing, with no search and no bounds check; id must be one of the ids in the table.
const ErrorEntry& Entry(ErrorId id) { return kTable[static_cast<size_t>(id)].entry; }

Error NewAppError(std::string_view code, std::string_view category, std::string_view message) {
  return Error(Make(code, category, message));
}

// The category is always user, whatever code is passed.
Error NewConfigError(std::string_view code, std::string_view message, std::string filename,
                     Error cause) {
  auto e = Make(code, kCategoryUser, message);
  e->Filename = std::move(filename);
  e->Cause = std::move(cause);
  return Error(e);
}

Error NewPolicyError(std::string_view code, std::string_view message, std::string rule_name,
                     std::string condition, Error cause) {
  auto e = Make(code, kCategoryPolicy, message);
  e->RuleName = std::move(rule_name);
  e->Condition = std::move(condition);
  e->Cause = std::move(cause);
  return Error(e);
}

Error NewSystemError(std::string_view code, std::string_view message, Error cause) {
  auto e = Make(code, kCategorySystem, message);
  e->Cause = std::move(cause);
  return Error(e);
}

// The only ErrorId factory that keeps the row's own category; the three below fix it by their kind
// and ignore the row's.
Error NewAppError(ErrorId id, Error cause) {
  const ErrorEntry& t = Entry(id);
  auto e = Make(t.code, t.category, t.message);
  e->Cause = std::move(cause);
  return Error(e);
}

Error NewConfigError(ErrorId id, std::string filename, Error cause) {
  const ErrorEntry& t = Entry(id);
  return NewConfigError(t.code, t.message, std::move(filename), std::move(cause));
}

Error NewPolicyError(ErrorId id, std::string rule_name, std::string condition, Error cause) {
  const ErrorEntry& t = Entry(id);
  return NewPolicyError(t.code, t.message, std::move(rule_name), std::move(condition),
                        std::move(cause));
}

Error NewSystemError(ErrorId id, Error cause) {
  const ErrorEntry& t = Entry(id);
  return NewSystemError(t.code, t.message, std::move(cause));
}

// False for an empty Error and for one that holds no AppError, as well as for a code that does not
// match.
bool IsCode(const Error& err, std::string_view code) {
  const AppError* a = errorAs<AppError>(err);
  return a != nullptr && a->IsCode(code);
}

bool IsCategory(const Error& err, std::string_view category) {
  const AppError* a = errorAs<AppError>(err);
  return a != nullptr && a->IsCategory(category);
}

}  // namespace planwarden::types

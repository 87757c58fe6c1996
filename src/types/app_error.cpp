#include "types/app_error.h"

#include <array>

namespace planwarden::types {

std::string AppError::Error() const {
  std::string s = "[" + Code + "] " + Message;
  if (!Details.empty()) s += ": " + Details;
  return s;
}

namespace {

constexpr std::string_view kUser = kCategoryUser;
constexpr std::string_view kSystem = kCategorySystem;
constexpr std::string_view kPolicy = kCategoryPolicy;

// Indexed by ErrorId.
constexpr std::array<ErrorEntry, 19> kTable = {{
    {"CONFIG_FILE_READ", kUser, "Failed to read policy file"},
    {"CONFIG_FILE_PARSE", kUser, "Failed to parse policy YAML"},
    {"CONFIG_VALIDATION", kUser, "Policy validation failed"},
    {"FILE_SYSTEM", kSystem, "Failed to read input file"},
    {"INPUT_MISSING", kUser, "Input file is empty"},
    {"INPUT_PARSE", kUser, "Failed to parse JSON input"},
    {"INPUT_INVALID", kUser, "Input file contains no valid data"},
    {"POLICY_PARSE", kPolicy, "Failed to parse rule condition template"},
    {"POLICY_PARSE", kPolicy, "Failed to parse rule deny message template"},
    {"RULE_EXECUTION", kPolicy, "Failed to execute rule condition"},
    {"RULE_EXECUTION", kPolicy, "Failed to execute rule deny message"},
    {"TEMPLATE_TIMEOUT", kPolicy, "Rule condition evaluation timed out"},
    {"POLICY_EVALUATION", kPolicy, ""},
    {"FILE_SYSTEM", kSystem, "Failed to read policy file for linting"},
    {"INPUT_MISSING", kUser, "Policy file is empty"},
    {"LINT_SYNTAX", kUser, "Invalid YAML syntax in policy file"},
    {"INTERNAL", kSystem, "Cannot register nil rule"},
    {"INTERNAL", kSystem, "Rule name cannot be empty"},
    {"INTERNAL", kSystem, ""},
}};

std::shared_ptr<AppError> Make(std::string_view code, std::string_view category,
                               std::string_view message) {
  auto e = std::make_shared<AppError>();
  e->Code = code;
  e->Category = category;
  e->Message = message;
  return e;
}

}  // namespace

const ErrorEntry& Entry(ErrorId id) { return kTable[static_cast<size_t>(id)]; }

Error NewAppError(std::string_view code, std::string_view category, std::string_view message) {
  return Error(Make(code, category, message));
}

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

Error NewAppError(ErrorId id) {
  const ErrorEntry& t = Entry(id);
  return NewAppError(t.code, t.category, t.message);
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

bool IsCode(const Error& err, std::string_view code) {
  const AppError* a = errorAs<AppError>(err);
  return a != nullptr && a->IsCode(code);
}

bool IsCategory(const Error& err, std::string_view category) {
  const AppError* a = errorAs<AppError>(err);
  return a != nullptr && a->IsCategory(category);
}

}  // namespace planwarden::types

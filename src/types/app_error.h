// AppError: the program's structured error record, and the table of every
// error the program raises (code, category, fixed message).
#pragma once

#include <string>
#include <string_view>

#include "types/error.h"

namespace planwarden::types {

using ErrorCode = std::string;
using ErrorCategory = std::string;

inline constexpr std::string_view kCategoryUser = "USER";
inline constexpr std::string_view kCategorySystem = "SYSTEM";
inline constexpr std::string_view kCategoryPolicy = "POLICY";

class AppError : public ErrorNode {
 public:
  ErrorCode Code;
  ErrorCategory Category;
  std::string Message;
  std::string Details;
  types::Error Cause;
  std::string RuleName;
  std::string Condition;
  std::string Filename;

  // "[CODE] Message", or "[CODE] Message: Details" when Details is set.
  std::string Error() const;
  // Cause; the error chain (errorAs) goes on through it.
  types::Error Unwrap() const override { return Cause; }
  bool IsCategory(std::string_view c) const { return Category == c; }
  bool IsCode(std::string_view c) const { return Code == c; }

  std::string message() const override { return Error(); }
  // Error(), the rule or file it concerns, then ": " and the cause's full
  // text when there is a cause.
  std::string FullText() const override;
};

// Every error the program raises, by what went wrong; app_error.cpp gives
// each its code, category and message. kRegisterDuplicate stays last: the
// table is checked to have one row per id, in this order.
enum class ErrorId {
  kConfigFileRead,
  kConfigFileParse,
  kConfigValidation,
  kInputFileRead,
  kInputEmpty,
  kInputParse,
  kInputInvalid,
  kConditionParse,
  kDenyParse,
  kConditionExecute,
  kDenyExecute,
  kConditionTimeout,
  kPolicyEvaluation,
  kWorkerStart,
  kLintFileRead,
  kLintEmpty,
  kLintSyntax,
  kRegisterNil,
  kRegisterEmptyName,
  kRegisterDuplicate,
};

struct ErrorEntry {
  std::string_view code;
  std::string_view category;
  std::string_view message;  // empty where the message is built per error
};

const ErrorEntry& Entry(ErrorId id);

// The four constructors. Each fills the fields it names.
Error NewAppError(std::string_view code, std::string_view category, std::string_view message);
Error NewConfigError(std::string_view code, std::string_view message, std::string filename,
                     Error cause);
Error NewPolicyError(std::string_view code, std::string_view message, std::string rule_name,
                     std::string condition, Error cause);
Error NewSystemError(std::string_view code, std::string_view message, Error cause);

// The same, taking code, category and message from the table. A cause may
// be given to NewAppError: the detail of a decoding error, shown only in
// full texts.
Error NewAppError(ErrorId id, Error cause = Error());
Error NewConfigError(ErrorId id, std::string filename, Error cause);
Error NewPolicyError(ErrorId id, std::string rule_name, std::string condition, Error cause);
Error NewSystemError(ErrorId id, Error cause);

// IsCode / IsCategory on the first AppError in err's chain (false if none).
bool IsCode(const Error& err, std::string_view code);
bool IsCategory(const Error& err, std::string_view category);

}  // namespace planwarden::types

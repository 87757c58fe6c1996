/*
 * Builds the module's error for a failed system call: "<op> <path>: " followed by the system's
 * message for `err`, optionally with a lowered first letter.
 */
#include "files/system_error.h"

#include <string>
#include <system_error>

namespace planwarden::files {

types::Unexpected SystemError(std::string_view op, std::string_view path, int err,
                              FirstLetter first) {
  std::string reason = std::error_code(err, std::system_category()).message();
  // Only an ASCII capital is lowered, so "No such file or directory" becomes "no such file or
  // directory"; an empty message or one starting otherwise stays as it is.
  if (first == FirstLetter::kSmall && !reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string text = std::string(op) + " " + std::string(path) + ": " + reason;
  return types::Unexpected(types::MakeError(std::move(text)));
}

}  // namespace planwarden::files

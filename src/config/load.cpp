/*
 * Reads a policy file and turns it into a validated Policy, wrapping each failure as a config
 * error that names the file. Load only reads the file and passes its bytes to LoadBytes. LoadBytes
 * decodes and validates, and on a validation fault it attaches explainInvalid's note to the cause.
 */
#include <string>

#include "config/config.h"
#include "config/explain.h"
#include "config/validate.h"
#include "files/read_file.h"
#include "policy/yaml_reader.h"
#include "types/app_error.h"
#include "types/debug.h"

namespace planwarden::config {

using types::ErrorId;

types::Result<policy::Policy> LoadBytes(std::string_view path, std::string_view bytes) {
  auto decoded = policy::DecodePolicy(bytes, policy::kPolicyLoaderSettings);
  if (!decoded) {
    return types::Unexpected(
        types::NewConfigError(ErrorId::kConfigFileParse, std::string(path), decoded.error()));
  }
  if (auto valid = validatePolicy(*decoded); !valid) {
    // The cause keeps validation's message; the note tells where and why.
    types::Error cause = valid.error();
    // The note needs the raw bytes because explainInvalid decodes them again to find lines and
    // ignored keys; an empty note leaves the cause unchanged.
    if (std::string note = explainInvalid(bytes, cause); !note.empty()) {
      cause = types::WithDetail(std::move(cause), std::move(note));
    }
    return types::Unexpected(
        types::NewConfigError(ErrorId::kConfigValidation, std::string(path), std::move(cause)));
  }
  // This line is written only after validation, so the debug log never shows success for a
  // rejected file.
  types::DebugLog({"Successfully loaded policy file"});
  return decoded;
}

types::Result<policy::Policy> Load(std::string_view path) {
  types::DebugLog({"Loading policy file:", path});
  auto bytes = files::ReadFile(path);
  if (!bytes) {
    return types::Unexpected(
        types::NewConfigError(ErrorId::kConfigFileRead, std::string(path), bytes.error()));
  }
  // The path is passed on only so that errors can name the file.
  return LoadBytes(path, bytes->view());
}

}  // namespace planwarden::config

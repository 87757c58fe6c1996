// Loading a policy file for the stage commands: read, decode with the policy
// loader's reading of the format, validate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/policy.h"
#include "types/result.h"

namespace planwarden::config {

// The validated policy of the file at path, or an AppError:
//   CONFIG_FILE_READ   the file cannot be read (cause: the system's error)
//   CONFIG_FILE_PARSE  the YAML cannot be decoded (cause: the decoding error)
//   CONFIG_VALIDATION  the policy is not usable (cause: validatePolicy's error)
// each with Filename set to path. Writes the debug lines "Loading policy
// file: <path>" first and "Successfully loaded policy file" on success.
types::Result<policy::Policy> Load(std::string_view path);

// Load's steps after reading the file: decode bytes, validate, and on
// success write the second debug line. path only fills Filename.
types::Result<policy::Policy> LoadBytes(std::string_view path, std::string_view bytes);

// A key of a policy file that the loader passes over (at the top level, or
// in a rule): most often a misspelt optional key, which leaves its field
// empty without a word. For notices; an undecodable file has none.
struct UnknownKey {
  std::string key;
  uint32_t line = 0;
  std::string stage;    // the stage of the rule it is written in; empty: the top level
  std::string nearest;  // the known key it most likely means, or empty
};
// In file order.
std::vector<UnknownKey> UnknownKeys(std::string_view bytes);

}  // namespace planwarden::config

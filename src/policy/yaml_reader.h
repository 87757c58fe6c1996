// The two readers of the policy file format: one walk of the YAML document,
// whose differences are settings.
//
// Both readers read one document; ignore keys the format does not define,
// at every level, without building their values; resolve anchors, aliases
// and the merge key "<<" (a mapping, or a list of mappings; keys written in
// the mapping itself win over merged ones, and earlier merged mappings over
// later ones); treat a missing key or a null value as an empty field or
// stage; and fail with a decoding error on YAML syntax errors and on a value
// of the wrong kind (the top level and each rule must be mappings, each
// stage a list, each field a scalar).
//
// Scalar fields. Quoted and block scalars are taken as decoded, and so are
// scalars tagged !!str, "!" or a tag of no meaning to us. The tags !!null,
// !!bool, !!int and !!float need a text of their type (a decoding error
// otherwise). Plain untagged scalars follow the YAML 1.2 core schema.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/policy.h"
#include "policy/scalar.h"
#include "types/result.h"

namespace planwarden::policy {

struct ReaderSettings {
  // Pass over documents that are empty or an explicit null and read the
  // first other one; otherwise read the first document whatever it holds.
  bool skip_empty_documents;
  // A null item of a stage list is a rule with every field empty; otherwise
  // it is left out of the list.
  bool null_item_is_rule;
  // A key written twice in one mapping that is decoded (the top level, a
  // rule, or a mapping merged into one) is an error; otherwise the last
  // occurrence wins (for "<<" too: only the last merge key counts).
  bool reject_duplicate_keys;
  // Store a plain scalar, and one tagged !!bool, !!int or !!float, as the
  // canonical text of its value: "true"/"false", an integer in decimal (one
  // outside [-2^63, 2^64) keeps its text), a float in its shortest printed
  // form ("1.5", "1e+06", "+Inf", "NaN"). Otherwise store them as written.
  bool canonical_scalars;
};

// The policy loader of the stage commands (config::Load).
inline constexpr ReaderSettings kPolicyLoaderSettings{
    .skip_empty_documents = true,
    .null_item_is_rule = true,
    .reject_duplicate_keys = false,
    .canonical_scalars = true,
};

// The lint reader. The lint driver calls
//   DecodePolicy(bytes, kLintReaderSettings)
// after its own checks for a read failure and a zero-byte file, and reports
// any error as LINT_SYNTAX, keeping the error as its cause. It reads the first
// document even when empty (no document at all, or an empty or null one, is
// a policy without rules), leaves null stage items out, rejects a repeated
// key in the top-level mapping and in every rule (known keys or not), and
// stores scalars as written ("1.50" stays "1.50", "TRUE" stays "TRUE").
inline constexpr ReaderSettings kLintReaderSettings{
    .skip_empty_documents = false,
    .null_item_is_rule = false,
    .reject_duplicate_keys = true,
    .canonical_scalars = false,
};

// Where a decoded policy's rules stand in the file, and which keys the
// reader passed over: what explains a policy that decodes but cannot be
// used (a misspelt key leaves its field empty).
struct Outline {
  struct Key {
    std::string text;
    uint32_t line = 0;
  };
  // Where a rule's text field is written: its value's first character
  // (a quote, a block indicator, or the text itself); line 0 when the
  // field is not written.
  struct ScalarPlace {
    uint32_t line = 0;    // 1-based
    uint32_t column = 0;  // 1-based, in characters
    ScalarStyle style = ScalarStyle::kPlain;
  };
  struct RuleNote {
    uint32_t line = 0;              // where the rule's item starts
    std::vector<Key> unknown_keys;  // written in the rule, in file order
    ScalarPlace condition, deny_message;
  };
  bool has_document = false;  // a document that is not empty or null was read
  std::array<bool, kStageKeys.size()> stage_written{};
  std::vector<Key> unknown_top_keys;  // top-level keys that are no stage key
  std::array<std::vector<RuleNote>, kStageKeys.size()> rules;  // one per decoded rule
};

// Decodes a policy file's bytes. On failure the error is a plain decoding
// error ("line 3, column 7: ..."); callers wrap it in their own error code.
// With `outline`, also fills it in. Never throws.
types::Result<Policy> DecodePolicy(std::string_view yaml_bytes, const ReaderSettings& settings,
                                   Outline* outline = nullptr);

// Inputs larger than this are refused before parsing. Memory is bounded too:
// the recorded document and the decoded policy may each take 256 MiB.
inline constexpr size_t kMaxPolicyBytes = size_t{32} << 20;

}  // namespace planwarden::policy

// Where the characters of a policy's templates are written in its file.
//
// Templates are parsed from the decoded text of their scalar, so the
// positions the template engine knows (line and column in that text) are
// not the file's once YAML has folded lines, dropped indentation or
// decoded escapes. This is the one place that maps them back: every report
// that names a place in a rule's condition or deny message (field misses,
// unknown values, explain traces) asks Locate and prints the result with
// FormatPosition, so that all of them show the same "line 22:7".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/policy.h"
#include "types/result.h"

namespace planwarden::policy {

// A place in the policy file: 1-based line, 1-based column in characters
// (UTF-8 code points; a tab is one). Line 0: not known.
struct FilePosition {
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const FilePosition&) const = default;
};

// "line 22:7"; "line ?" when the position is not known.
std::string FormatPosition(FilePosition p);

// The two templates of a rule.
enum class RuleText : uint8_t { kCondition, kDenyMessage };

class PolicyPositions {
 public:
  PolicyPositions() = default;

  // Reads the policy file's bytes as the policy loader does (config::Load:
  // the same document, the same rules in the same order). A file that does
  // not decode gives its error.
  static types::Result<PolicyPositions> Read(std::string_view bytes);

  // The file position of the character at `line`:`column` (1-based; column
  // in characters) of the decoded text of template `which` of rule `rule`
  // (its index in stage `stage`, in file order, as Policy::Stage lists
  // it). A character the YAML reader made up (a space folded from a line
  // break, an escape's bytes) is placed at its source (the break, the
  // backslash). When the text cannot be mapped exactly (a scalar stored in
  // canonical form) the scalar's own start is given; line 0 for a rule or
  // template that is not in the file.
  FilePosition Locate(size_t stage, size_t rule, RuleText which, int line, int column) const;

 private:
  struct Text {
    FilePosition start;              // the scalar's first character
    std::string value;               // as decoded
    std::vector<uint32_t> offsets;   // file byte offset of each byte of value; empty: unmapped
  };
  struct RuleTexts {
    std::array<Text, 2> texts;  // by RuleText
  };
  FilePosition at(uint32_t offset) const;

  std::vector<uint32_t> line_starts_;  // byte offset of each line's start
  std::string bytes_;
  std::array<std::vector<RuleTexts>, kStageKeys.size()> rules_;
};

}  // namespace planwarden::policy

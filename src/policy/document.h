// The recorded form of one YAML document: the nodes the policy readers may
// look at, in document order, with everything else left out.
//
// Recording keeps, below each node, only as many levels as the policy format
// can use from that position (a stage list of rules of text fields), and only
// the values of keys the format knows. Every other child of a kept
// collection is a placeholder that tells its kind and nothing more; deeper
// nodes are dropped. Anchored nodes are always kept (with enough levels for
// any use), so aliases and merges can be replayed by index. The cost of
// recording is therefore proportional to what the format can use, not to the
// size of ignored values.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "policy/policy.h"
#include "policy/scalar.h"
#include "types/error.h"

namespace planwarden::policy {

inline constexpr uint32_t kNoNode = std::numeric_limits<uint32_t>::max();

// The keys the format knows: the stage keys, then the rule fields' keys.
inline constexpr size_t kFirstFieldKey = kStageKeys.size();
inline constexpr size_t kKnownKeyCount = kStageKeys.size() + kRuleFields.size();
inline constexpr std::array<std::string_view, kKnownKeyCount> kKnownKeys = [] {
  std::array<std::string_view, kKnownKeyCount> keys{};
  for (size_t i = 0; i < kStageKeys.size(); ++i) keys[i] = kStageKeys[i];
  for (size_t i = 0; i < kRuleFields.size(); ++i) keys[kFirstFieldKey + i] = kRuleFields[i].key;
  return keys;
}();

enum class NodeKind : uint8_t { kScalar, kSequence, kMapping, kAlias };

struct Node {
  NodeKind kind = NodeKind::kScalar;
  ScalarTag tag = ScalarTag::kNone;
  bool plain = false;        // a scalar written without quotes or block style
  ScalarStyle style = ScalarStyle::kPlain;  // a scalar's, as written
  bool placeholder = false;  // kind only: no text, no children
  uint32_t end = 0;          // one past the last node of the subtree; 0 while open
  uint32_t link = kNoNode;   // alias: the anchored node; mapping: its MappingRecord
  uint32_t line = 0;         // 1-based line where the node starts
  uint32_t column = 0;       // 1-based column (in bytes) where it starts
  uint32_t text_len = 0;
  size_t text_off = 0;
};

// What a mapping says about the known keys, merges applied: the value node
// of each key, or kNoNode. `error` is set when the mapping cannot be decoded
// (a repeated key under the lint settings, a bad merge); it matters only if
// the mapping is used as the top level or a rule.
struct MappingRecord {
  std::array<uint32_t, kKnownKeyCount> value;
  types::Error error;
};

// The errors of a merge key that cannot be taken, at the merging mapping.
inline constexpr std::string_view kBadMerge = "the merge key needs a mapping or a list of mappings";
inline constexpr std::string_view kSelfMerge = "a mapping cannot merge itself";

// A decoding error at a 1-based position: "line 3, column 7: message".
// Its node is a PositionedError, so that a reader with its own way of
// telling positions (test files: "<path>:3: ...") can take the parts.
types::Error PositionError(uint32_t line, uint32_t column, std::string_view message);

class PositionedError : public types::ErrorNode {
 public:
  PositionedError(uint32_t line, uint32_t column, std::string what, std::string text)
      : line_(line), column_(column), what_(std::move(what)), text_(std::move(text)) {}
  std::string message() const override { return text_; }
  uint32_t line() const { return line_; }
  uint32_t column() const { return column_; }
  const std::string& what() const { return what_; }  // the message without its position

 private:
  uint32_t line_, column_;
  std::string what_, text_;
};

struct Document {
  uint32_t line = 0;        // where the document starts (its "---", or its first node)
  std::vector<Node> nodes;  // nodes[0] is the root
  std::vector<MappingRecord> mappings;
  std::string text;  // scalar texts, back to back

  std::string_view Text(const Node& n) const { return {text.data() + n.text_off, n.text_len}; }
  // The node itself, or the node an alias stands for.
  uint32_t Resolve(uint32_t i) const {
    return nodes[i].kind == NodeKind::kAlias ? nodes[i].link : i;
  }
  // A null scalar: untagged plain null text, or !!null.
  bool IsNull(uint32_t i) const;
  // Whether the scalar key node k is the merge key: "<<" plain, or tagged !!merge.
  bool IsMergeKey(const Node& k) const {
    return k.tag == ScalarTag::kMerge || (k.tag == ScalarTag::kNone && k.plain && Text(k) == "<<");
  }
  // PositionError where node i starts.
  types::Error ErrorAt(uint32_t i, std::string_view message) const {
    return PositionError(nodes[i].line, nodes[i].column, message);
  }
};

}  // namespace planwarden::policy

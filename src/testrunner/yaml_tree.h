// A whole YAML document as a tree of nodes with their positions, for test
// files, whose inline documents may be of any shape (the policy readers keep
// only what the policy format uses). Anchors and aliases are resolved (an
// alias is the anchored node's index); the merge key is not taken.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "policy/scalar.h"
#include "types/result.h"

namespace planwarden::testrunner {

inline constexpr uint32_t kNoYamlNode = std::numeric_limits<uint32_t>::max();

enum class YamlKind : uint8_t { kScalar, kSequence, kMapping };

struct YamlNode {
  YamlKind kind = YamlKind::kScalar;
  policy::ScalarTag tag = policy::ScalarTag::kNone;
  bool plain = false;  // a scalar written without quotes or block style
  int line = 0;        // 1-based
  int column = 0;      // 1-based
  std::string text;    // scalars
  // Sequences: the items; mappings: key, value, key, value, ...
  std::vector<uint32_t> children;
};

struct YamlTree {
  std::vector<YamlNode> nodes;
  uint32_t root = kNoYamlNode;  // kNoYamlNode: the stream holds no document

  const YamlNode& at(uint32_t i) const { return nodes[i]; }
  // The value of `key` in a mapping, or kNoYamlNode.
  uint32_t Find(uint32_t mapping, std::string_view key) const;
  // A null scalar: untagged plain null text, or !!null.
  bool IsNull(uint32_t i) const;
};

// Deeper nesting is refused, as in policy files.
inline constexpr size_t kMaxYamlDepth = 256;

// Reads the first document of a YAML stream. On an error (syntax, an
// undefined alias, nesting too deep, too many nodes) *line and *column say
// where.
types::Result<YamlTree> ReadYaml(std::string_view bytes, int* line, int* column);

// The JSON text of a node and all below it, for inline documents: plain
// scalars typed by the YAML core schema (null, booleans, numbers, else
// texts), quoted and block scalars as texts, tags honoured. Errors: a
// non-finite number (.inf, .nan), a key that is not a scalar, a value that
// does not fit its tag, or a text longer than `max_bytes` (aliases repeated
// many times); *line tells the line of the node at fault.
types::Result<std::string> ToJson(const YamlTree& tree, uint32_t node, size_t max_bytes, int* line);

}  // namespace planwarden::testrunner

// Reads a YAML stream with libyaml's event parser and records one document
// at a time (see document.h for what is kept). Nothing is recursive: open
// collections live on an explicit stack, capped at kMaxDepth levels.
#pragma once

#include <yaml.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "policy/document.h"
#include "types/result.h"

namespace planwarden::policy {

// Deeper nesting is refused: libyaml's scanner slows down with every open
// flow level, and no policy needs more than a handful.
inline constexpr size_t kMaxDepth = 256;

class Recorder {
 public:
  // bytes must outlive the recorder. With keep_all, every node is kept
  // whole (no placeholders): the tree of a YAML file of any shape.
  Recorder(std::string_view bytes, bool reject_duplicate_keys, bool keep_all = false);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Records the next document into doc: true, or false at the end of the
  // stream; an error for a syntax error or a document we cannot take.
  types::Result<bool> NextDocument(Document& doc);

 private:
  enum class KeyRole : uint8_t { kUnknown, kKnown, kMerge };
  struct Open {
    uint32_t node;   // kNoNode when not recorded
    uint8_t budget;  // levels kept, this one included; 0 for a placeholder
    bool mapping;
    bool want_key;
    KeyRole role;  // of the last key, while its value is awaited
  };

  types::Result<void> handle(const yaml_event_t& ev);
  types::Error syntaxError() const;
  std::string hint(size_t at, std::string_view what) const;
  uint8_t childBudget(NodeKind kind) const;
  types::Result<uint32_t> beginNode(NodeKind kind, const yaml_event_t& ev,
                                    const yaml_char_t* anchor, uint8_t& budget);
  types::Result<void> addScalar(const yaml_event_t& ev);
  types::Result<void> addAlias(const yaml_event_t& ev);
  types::Result<void> openCollection(const yaml_event_t& ev, bool mapping);
  void closeCollection();
  void nodeDone(uint32_t node);
  KeyRole keyRole(uint32_t node, size_t* known_index) const;
  void computeRecord(uint32_t mapping);
  void applyMerge(MappingRecord& rec, uint32_t value, uint32_t mapping);
  types::Error duplicateKey(uint32_t first, uint32_t end);

  std::string_view bytes_;
  yaml_parser_t parser_;
  bool ready_ = false;
  bool done_ = false;
  bool reject_duplicate_keys_;
  bool keep_all_;
  Document* doc_ = nullptr;
  std::vector<Open> open_;
  std::unordered_map<std::string, uint32_t> anchors_;
  std::vector<std::pair<std::string_view, uint32_t>> key_scratch_;  // duplicateKey's
};

}  // namespace planwarden::policy

/*
 * Builds a flat YamlTree from YAML bytes by pulling libyaml parser events one at a time. Each
 * scalar, sequence start or mapping start appends a node to tree_.nodes and attaches its index to
 * the innermost open collection, or makes it the root when no collection is open. open_ is a stack
 * of the indexes of open collections, and anchors_ maps anchor names to node indexes. An alias
 * attaches the anchored index again instead of copying it, so one node can have several parents.
 * On any error the 1-based line and column go to the caller's pointers before the error is
 * returned.
 */
#include "testrunner/yaml_tree.h"

#include <yaml.h>

#include <algorithm>
#include <unordered_map>

#include "text/quote.h"

namespace planwarden::testrunner {

namespace {

// Bounds what a test file may hold; far beyond any hand-written one.
constexpr size_t kMaxNodes = size_t{4} << 20;

// libyaml leaves anchor and tag pointers null when a node has none; null gives an empty view here.
std::string_view eventText(const yaml_char_t* p) {
  return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
}

class Reader {
 public:
  // line and column must point to ints that outlive the Reader; they are written only when an
  // error is built. If initialisation fails, ready_ stays false, the destructor skips
  // yaml_parser_delete, and Run reports out of memory at 1:1.
  Reader(std::string_view bytes, int* line, int* column)
      : bytes_(bytes), line_(line), column_(column) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size());
    }
  }
  ~Reader() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Each event is deleted before its result is checked, so its buffers are freed on both paths.
  // The loop stops at the first document end, so later documents in the stream are never parsed. A
  // stream with no document ends at stream end with root still kNoYamlNode.
  types::Result<YamlTree> Run() {
    if (!ready_) return types::Unexpected(at(1, 1, "out of memory"));
    for (;;) {
      yaml_event_t ev;
      if (!yaml_parser_parse(&parser_, &ev)) return types::Unexpected(syntaxError());
      const yaml_event_type_t type = ev.type;
      types::Result<void> r = handle(ev);
      yaml_event_delete(&ev);
      if (!r) return types::Unexpected(r.error());
      if (type == YAML_DOCUMENT_END_EVENT || type == YAML_STREAM_END_EVENT) break;
    }
    return std::move(tree_);
  }

 private:
  types::Error at(int line, int column, std::string_view what) const {
    *line_ = line;
    *column_ = column;
    return types::MakeError(std::string(what));
  }

  types::Error syntaxError() const {
    // A memory error keeps a fixed message whatever problem text libyaml set.
    std::string what = parser_.problem ? parser_.problem : "invalid YAML";
    if (parser_.error == YAML_MEMORY_ERROR) what = "out of memory";
    if (parser_.error == YAML_READER_ERROR) {
      // Only the byte offset is known: count the lines up to it.
      const std::string_view before =
          bytes_.substr(0, std::min(parser_.problem_offset, bytes_.size()));
      const size_t line_start = before.rfind('\n') + 1;
      return at(1 + static_cast<int>(std::count(before.begin(), before.end(), '\n')),
                1 + static_cast<int>(before.size() - line_start), what);
    }
    // The context prefix is added only for parser and scanner errors, because the reader-error
    // branch has already returned.
    if (parser_.context) what = std::string(parser_.context) + ": " + what;
    return at(static_cast<int>(parser_.problem_mark.line) + 1,
              static_cast<int>(parser_.problem_mark.column) + 1, what);
  }

  types::Result<void> handle(const yaml_event_t& ev) {
    // libyaml marks are 0-based; nodes store 1-based positions.
    const int line = static_cast<int>(ev.start_mark.line) + 1;
    const int column = static_cast<int>(ev.start_mark.column) + 1;
    switch (ev.type) {
      case YAML_SCALAR_EVENT: {
        types::Result<uint32_t> n = add(YamlKind::kScalar, ev.data.scalar.anchor, line, column);
        if (!n) return types::Unexpected(n.error());
        YamlNode& node = tree_.nodes[*n];
        node.text.assign(reinterpret_cast<const char*>(ev.data.scalar.value),
                         ev.data.scalar.length);
        // Keeping the style lets IsNull tell an unquoted null from a quoted "null" text.
        node.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        node.tag = policy::classifyTag(reinterpret_cast<const char*>(ev.data.scalar.tag));
        return {};
      }
      case YAML_ALIAS_EVENT: {
        // Only anchors already seen are in the map, so an alias that comes before its anchor is
        // reported as undefined. A redefined anchor overwrites the entry, and later aliases take
        // the newest node.
        auto it = anchors_.find(std::string(eventText(ev.data.alias.anchor)));
        if (it == anchors_.end()) {
          return types::Unexpected(
              at(line, column, "undefined alias " + text::Quote(eventText(ev.data.alias.anchor))));
        }
        // No new node is made: the anchored index is pushed as a child again, and it counts
        // neither toward kMaxNodes nor toward depth.
        attach(it->second);
        return {};
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool mapping = ev.type == YAML_MAPPING_START_EVENT;
        // The check runs before the collection is added, so with 256 collections open the 257th is
        // refused at its own position.
        if (open_.size() >= kMaxYamlDepth) {
          return types::Unexpected(at(line, column, "nesting too deep"));
        }
        types::Result<uint32_t> n = add(
            mapping ? YamlKind::kMapping : YamlKind::kSequence,
            mapping ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor, line, column);
        if (!n) return types::Unexpected(n.error());
        open_.push_back(*n);
        return {};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        // libyaml pairs each end event with a start event, so open_ is not empty here.
        open_.pop_back();
        return {};
      // Stream start, document start and document end need no node.
      default:
        return {};
    }
  }

  // A new node, attached to the open collection (or made the root).
  types::Result<uint32_t> add(YamlKind kind, const yaml_char_t* anchor, int line, int column) {
    // Checked before emplace_back, so the tree holds at most kMaxNodes nodes.
    if (tree_.nodes.size() >= kMaxNodes) {
      return types::Unexpected(at(line, column, "too many nodes"));
    }
    const auto i = static_cast<uint32_t>(tree_.nodes.size());
    YamlNode& n = tree_.nodes.emplace_back();
    n.kind = kind;
    n.line = line;
    n.column = column;
    // A collection's anchor is registered at its start event, so an alias inside that collection
    // names the collection itself and the tree then holds a cycle.
    if (anchor != nullptr) anchors_[std::string(eventText(anchor))] = i;
    attach(i);
    return i;
  }

  void attach(uint32_t i) {
    if (open_.empty()) {
      // Only the first top-level node becomes the root.
      if (tree_.root == kNoYamlNode) tree_.root = i;
      return;
    }
    // Mapping children follow event order, so they alternate key, value.
    tree_.nodes[open_.back()].children.push_back(i);
  }

  // Kept only so a reader error, which carries just a byte offset, can be turned into a line and
  // column.
  std::string_view bytes_;
  int* line_;
  int* column_;
  yaml_parser_t parser_;
  bool ready_ = false;
  YamlTree tree_;
  // Indexes of the collections whose end event has not yet come, innermost last.
  std::vector<uint32_t> open_;
  std::unordered_map<std::string, uint32_t> anchors_;
};

}  // namespace

// Scans every key-value pair without stopping, so for a duplicated key the last value wins. A key
// matches on its raw text alone, whatever its tag or quoting. A trailing unpaired child is never
// read as a key.
uint32_t YamlTree::Find(uint32_t mapping, std::string_view key) const {
  const YamlNode& m = nodes[mapping];
  if (m.kind != YamlKind::kMapping) return kNoYamlNode;
  uint32_t found = kNoYamlNode;
  for (size_t i = 0; i + 1 < m.children.size(); i += 2) {
    const YamlNode& k = nodes[m.children[i]];
    if (k.kind == YamlKind::kScalar && k.text == key) found = m.children[i + 1];
  }
  return found;
}

bool YamlTree::IsNull(uint32_t i) const {
  const YamlNode& n = nodes[i];
  if (n.kind != YamlKind::kScalar) return false;
  if (n.tag == policy::ScalarTag::kNull) return true;
  // Only an untagged plain scalar is judged by its text; a quoted "null" or one with another tag
  // is not null.
  return n.tag == policy::ScalarTag::kNone && n.plain && policy::isNullText(n.text);
}

types::Result<YamlTree> ReadYaml(std::string_view bytes, int* line, int* column) {
  // The Reader lives only for this call; Run moves the tree out.
  return Reader(bytes, line, column).Run();
}

}  // namespace planwarden::testrunner

/*
 * Turns libyaml parse events into a Document, one document per NextDocument call. A stack of open
 * collections records each one's node, how many levels below it may still be kept (its budget)
 * and, for mappings, whether a key or a value comes next and the current key's role; childBudget
 * derives each child's budget from the top. Nodes are appended in event order, so a subtree is the
 * index range from its node to its end, set when the collection closes. Each kept mapping then
 * gets a MappingRecord of its known keys' values, merges applied, with any duplicate-key or merge
 * error.
 */
#include "policy/recorder.h"

#include <algorithm>

#include "text/quote.h"

namespace planwarden::policy {

namespace {

// Levels kept below the root (mapping, stage list, rule, field) and below an
// anchored node, which may stand anywhere: at most a merge list at the top
// (list, mapping, stage list, rule, field).
constexpr uint8_t kRootBudget = 4;
constexpr uint8_t kAnchorBudget = 5;
// Every level, when the whole document is kept (depth is capped apart).
constexpr uint8_t kKeepAllBudget = 255;

// The memory the recorded document may take.
constexpr size_t kRecordBudget = size_t{256} << 20;

// libyaml marks count from 0; adding 1 gives PositionError's 1-based line and column.
types::Error markError(const yaml_mark_t& mark, std::string_view message) {
  return PositionError(static_cast<uint32_t>(mark.line + 1), static_cast<uint32_t>(mark.column + 1),
                       message);
}

// A null pointer, as for an event without an anchor, gives an empty view.
std::string_view eventText(const yaml_char_t* p) {
  return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
}

ScalarStyle styleOf(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::kSingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::kDoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return ScalarStyle::kLiteral;
    case YAML_FOLDED_SCALAR_STYLE:
      return ScalarStyle::kFolded;
    default:
      return ScalarStyle::kPlain;
  }
}

}  // namespace

Recorder::Recorder(std::string_view bytes, bool reject_duplicate_keys, bool keep_all)
    : bytes_(bytes), reject_duplicate_keys_(reject_duplicate_keys), keep_all_(keep_all) {
  // If initialization fails ready_ stays false: the destructor skips yaml_parser_delete and
  // NextDocument reports out of memory.
  ready_ = yaml_parser_initialize(&parser_) != 0;
  if (ready_) {
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
  }
}

Recorder::~Recorder() {
  if (ready_) yaml_parser_delete(&parser_);
}

types::Error Recorder::syntaxError() const {
  std::string what = parser_.problem ? parser_.problem : "invalid YAML";
  if (parser_.error == YAML_MEMORY_ERROR) return types::MakeError("out of memory");
  if (parser_.error == YAML_READER_ERROR) {
    // Only the byte offset is known: the position is counted from it.
    const std::string_view before =
        bytes_.substr(0, std::min(parser_.problem_offset, bytes_.size()));
    const size_t line_start = before.rfind('\n') + 1;
    return types::Error(std::make_shared<PositionedError>(
        1 + static_cast<uint32_t>(std::count(before.begin(), before.end(), '\n')),
        1 + static_cast<uint32_t>(before.size() - line_start), what,
        "byte " + std::to_string(parser_.problem_offset) + ": " + what));
  }
  if (parser_.context) what = std::string(parser_.context) + ": " + what;
  what += hint(parser_.problem_mark.index, what);
  return markError(parser_.problem_mark, what);
}

// The two most common mistakes, which libyaml's words do not name: a tab
// where YAML wants spaces, and a template left unquoted on the line of the
// error (its "{" starts a flow mapping).
std::string Recorder::hint(size_t at, std::string_view what) const {
  // An error at or past the end of input gets no hint.
  if (at >= bytes_.size()) return "";
  if (bytes_[at] == '\t' && what.find("tab") == std::string_view::npos) {
    return " (a tab: YAML indents with spaces only)";
  }
  // The line around at runs from after the previous newline, or the start, to the next newline, or
  // the end.
  const size_t before = at == 0 ? std::string_view::npos : bytes_.rfind('\n', at - 1);
  const size_t start = before == std::string_view::npos ? 0 : before + 1;
  const size_t end = bytes_.find('\n', at);
  std::string_view line =
      bytes_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  if (line.find(": {{") != std::string_view::npos || line.find("- {{") != std::string_view::npos) {
    return " (a value that starts with {{ must be quoted: YAML reads { as a mapping)";
  }
  return "";
}

types::Result<bool> Recorder::NextDocument(Document& doc) {
  if (!ready_) return types::Unexpected(types::MakeError("out of memory"));
  doc_ = &doc;
  // The document, open stack and anchors are reset, so no node index or anchor carries over from
  // an earlier document.
  doc = Document();
  open_.clear();
  anchors_.clear();
  bool in_document = false;
  while (!done_) {
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser_, &ev)) return types::Unexpected(syntaxError());
    // The guard frees each event on every way out of the loop body, early returns included.
    struct Guard {
      yaml_event_t* e;
      ~Guard() { yaml_event_delete(e); }
    } guard{&ev};
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        done_ = true;
        break;
      case YAML_DOCUMENT_START_EVENT:
        in_document = true;
        doc.line = static_cast<uint32_t>(ev.start_mark.line + 1);
        break;
      case YAML_DOCUMENT_END_EVENT:
        // True only if a document start was seen in this call; after the stream end done_ is set,
        // so later calls return false without parsing.
        return in_document;
      case YAML_NO_EVENT:
      case YAML_STREAM_START_EVENT:
        break;
      default:
        if (auto r = handle(ev); !r) return types::Unexpected(r.error());
    }
  }
  return false;
}

types::Result<void> Recorder::handle(const yaml_event_t& ev) {
  switch (ev.type) {
    case YAML_SCALAR_EVENT:
      return addScalar(ev);
    case YAML_ALIAS_EVENT:
      return addAlias(ev);
    case YAML_SEQUENCE_START_EVENT:
      return openCollection(ev, false);
    case YAML_MAPPING_START_EVENT:
      return openCollection(ev, true);
    default:
      // The only events left here are sequence and mapping ends.
      closeCollection();
      return {};
  }
}

// A sequence item gets budget-1; in a mapping a key gets 1, and a value gets budget-1 under a
// known key, the mapping's own budget under a merge key (one more for a list of merged mappings)
// and 0 under any other key. So the root mapping has 4, a stage list 3, a rule 2, a field value 1,
// its children 0.
uint8_t Recorder::childBudget(NodeKind kind) const {
  if (keep_all_) return kKeepAllBudget;
  if (open_.empty()) return kRootBudget;
  const Open& p = open_.back();
  if (p.budget == 0) return 0;
  if (!p.mapping) return p.budget - 1;
  if (p.want_key) return 1;
  switch (p.role) {
    // A merged mapping stands for the mapping itself; a merged list holds such mappings.
    case KeyRole::kMerge:
      return kind == NodeKind::kSequence ? p.budget + 1 : p.budget;
    case KeyRole::kKnown:
      return p.budget - 1;
    case KeyRole::kUnknown:
      break;
  }
  return 0;
}

// A node with budget 0 is still stored, as a placeholder, while its parent has budget; below a
// placeholder or dropped node nothing is stored and kNoNode is returned.
types::Result<uint32_t> Recorder::beginNode(NodeKind kind, const yaml_event_t& ev,
                                            const yaml_char_t* anchor, uint8_t& budget) {
  budget = childBudget(kind);
  if (anchor) budget = std::max(budget, kAnchorBudget);
  bool parent_kept = open_.empty() || open_.back().budget > 0;
  if (budget == 0 && !parent_kept) return kNoNode;
  std::vector<Node>& nodes = doc_->nodes;
  // The size is checked before each new node against kRecordBudget, counting nodes, mapping
  // records and scalar text stored so far.
  size_t stored = nodes.size() * sizeof(Node) + doc_->mappings.size() * sizeof(MappingRecord) +
                  doc_->text.size();
  if (stored > kRecordBudget) {
    return types::Unexpected(
        types::MakeError("the document is too large to decode (over 256 MiB in memory)"));
  }
  Node n;
  n.kind = kind;
  n.placeholder = budget == 0;
  n.line = static_cast<uint32_t>(ev.start_mark.line + 1);
  n.column = static_cast<uint32_t>(ev.start_mark.column + 1);
  auto index = static_cast<uint32_t>(nodes.size());
  nodes.push_back(n);
  // A repeated anchor name rebinds to the newest node, which later aliases then use.
  if (anchor) anchors_[std::string(eventText(anchor))] = index;
  return index;
}

types::Result<void> Recorder::addScalar(const yaml_event_t& ev) {
  uint8_t budget;
  auto index = beginNode(NodeKind::kScalar, ev, ev.data.scalar.anchor, budget);
  if (!index) return types::Unexpected(index.error());
  // A dropped scalar still reaches nodeDone with kNoNode, so the parent's key/value alternation
  // stays in step.
  if (*index != kNoNode) {
    Node& n = doc_->nodes[*index];
    n.end = *index + 1;
    n.tag = classifyTag(reinterpret_cast<const char*>(ev.data.scalar.tag));
    n.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    n.style = styleOf(ev.data.scalar.style);
    // Placeholders keep kind, tag and style but no text; text_off indexes the shared text buffer.
    if (!n.placeholder) {
      n.text_off = doc_->text.size();
      n.text_len = static_cast<uint32_t>(ev.data.scalar.length);
      doc_->text.append(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
    }
  }
  nodeDone(*index);
  return {};
}

types::Result<void> Recorder::addAlias(const yaml_event_t& ev) {
  // Aliases are resolved by name when parsed; an anchor not yet seen in this document is an error
  // at the alias.
  auto it = anchors_.find(std::string(eventText(ev.data.alias.anchor)));
  if (it == anchors_.end()) {
    return types::Unexpected(
        markError(ev.start_mark, "unknown anchor " + text::Quote(eventText(ev.data.alias.anchor))));
  }
  uint8_t budget;
  auto index = beginNode(NodeKind::kAlias, ev, nullptr, budget);
  if (!index) return types::Unexpected(index.error());
  if (*index != kNoNode) {
    Node& n = doc_->nodes[*index];
    n.end = *index + 1;
    n.link = it->second;
    n.placeholder = false;  // an alias is whole as it is
  }
  nodeDone(*index);
  return {};
}

types::Result<void> Recorder::openCollection(const yaml_event_t& ev, bool mapping) {
  // Depth is capped regardless of budgets, so keep_all documents are bounded too.
  if (open_.size() >= kMaxDepth) {
    return types::Unexpected(markError(
        ev.start_mark, "the document nests deeper than " + std::to_string(kMaxDepth) + " levels"));
  }
  const yaml_char_t* anchor =
      mapping ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor;
  uint8_t budget;
  auto index = beginNode(mapping ? NodeKind::kMapping : NodeKind::kSequence, ev, anchor, budget);
  if (!index) return types::Unexpected(index.error());
  // Every collection is pushed, even a dropped one, so its end event pops the matching entry; a
  // mapping starts expecting a key.
  open_.push_back({*index, budget, mapping, true, KeyRole::kUnknown});
  return {};
}

void Recorder::closeCollection() {
  if (open_.empty()) return;  // libyaml pairs them; nothing to close otherwise
  Open o = open_.back();
  open_.pop_back();
  if (o.node != kNoNode) {
    // Children were appended after the node, so the current count is one past its subtree.
    doc_->nodes[o.node].end = static_cast<uint32_t>(doc_->nodes.size());
    // Records are built at close, so a mapping closed earlier already has one; placeholders get
    // none and keep link kNoNode.
    if (o.mapping && o.budget > 0) computeRecord(o.node);
  }
  nodeDone(o.node);
}

void Recorder::nodeDone(uint32_t node) {
  if (open_.empty()) return;
  Open& p = open_.back();
  if (!p.mapping) return;
  if (p.want_key) {
    // In a mapping, a key's role is stored for the value that follows; a dropped key, or any key
    // in a mapping without budget, counts as unknown.
    p.role = p.budget > 0 && node != kNoNode ? keyRole(node, nullptr) : KeyRole::kUnknown;
  }
  p.want_key = !p.want_key;
}

// An alias key is judged by its anchored node; known_index receives the position in kKnownKeys.
Recorder::KeyRole Recorder::keyRole(uint32_t node, size_t* known_index) const {
  const Node& k = doc_->nodes[doc_->Resolve(node)];
  if (k.kind != NodeKind::kScalar || k.placeholder) return KeyRole::kUnknown;
  std::string_view t = doc_->Text(k);
  if (doc_->IsMergeKey(k)) return KeyRole::kMerge;
  for (size_t i = 0; i < kKnownKeyCount; ++i) {
    if (kKnownKeys[i] == t) {
      if (known_index) *known_index = i;
      return KeyRole::kKnown;
    }
  }
  return KeyRole::kUnknown;
}

// Pairs are walked by subtree ends: for {a: 1, b: [2]} at 0, key 1 has value 2, key 3 has value 4,
// and the sequence's end 6 is the mapping's end, which stops the loop.
void Recorder::computeRecord(uint32_t mapping) {
  const std::vector<Node>& nodes = doc_->nodes;
  MappingRecord rec;
  rec.value.fill(kNoNode);
  uint32_t merge_value = kNoNode;
  const uint32_t end = nodes[mapping].end;
  for (uint32_t k = mapping + 1; k < end && nodes[k].end < end;) {
    uint32_t v = nodes[k].end;
    size_t known = 0;
    switch (keyRole(k, &known)) {
      case KeyRole::kMerge:
        // Only the last merge key written is applied.
        merge_value = v;
        break;
      case KeyRole::kKnown:
        rec.value[known] = v;
        break;  // the last one wins
      case KeyRole::kUnknown:
        break;
    }
    k = nodes[v].end;
  }
  // Duplicate keys are checked first, so a repeat is reported ahead of a merge error, which is set
  // only when none is.
  if (reject_duplicate_keys_) rec.error = duplicateKey(mapping + 1, end);
  if (merge_value != kNoNode) applyMerge(rec, merge_value, mapping);
  doc_->nodes[mapping].link = static_cast<uint32_t>(doc_->mappings.size());
  doc_->mappings.push_back(std::move(rec));
}

void Recorder::applyMerge(MappingRecord& rec, uint32_t value, uint32_t mapping) {
  const std::vector<Node>& nodes = doc_->nodes;
  uint32_t v = doc_->Resolve(value);
  std::vector<uint32_t> sources;
  if (nodes[v].kind == NodeKind::kMapping) {
    sources.push_back(v);
  } else if (nodes[v].kind == NodeKind::kSequence && !nodes[v].placeholder && nodes[v].end) {
    for (uint32_t c = v + 1; c < nodes[v].end; c = nodes[c].end) {
      sources.push_back(doc_->Resolve(c));
    }
  } else {
    if (!rec.error) rec.error = doc_->ErrorAt(mapping, kBadMerge);
    return;
  }
  // Keys written in the mapping win; among merged mappings the first one wins.
  for (uint32_t s : sources) {
    const Node& src = nodes[s];
    // A mapping without its record yet is this one or one that holds it.
    if (src.kind != NodeKind::kMapping || src.placeholder || src.link == kNoNode) {
      bool self = src.kind == NodeKind::kMapping && !src.placeholder;
      if (!rec.error) rec.error = doc_->ErrorAt(mapping, self ? kSelfMerge : kBadMerge);
      return;
    }
    const MappingRecord& from = doc_->mappings[src.link];
    // A source's own error carries over, so a mapping merging a broken one fails too.
    if (from.error && !rec.error) rec.error = from.error;
    for (size_t i = 0; i < kKnownKeyCount; ++i) {
      // Only empty slots are filled: with sources [a, b] both giving condition, a's value stays.
      if (rec.value[i] == kNoNode) rec.value[i] = from.value[i];
    }
  }
}

types::Error Recorder::duplicateKey(uint32_t first, uint32_t end) {
  const std::vector<Node>& nodes = doc_->nodes;
  // key_scratch_ is reused across mappings so its storage is not allocated anew each time.
  std::vector<std::pair<std::string_view, uint32_t>>& keys = key_scratch_;
  keys.clear();
  for (uint32_t k = first; k < end && nodes[k].end < end; k = nodes[nodes[k].end].end) {
    const Node& key = nodes[doc_->Resolve(k)];
    if (key.kind == NodeKind::kScalar && !key.placeholder) keys.emplace_back(doc_->Text(key), k);
  }
  // Sorted by text, then by position, so the repeat found is reported where it is written.
  std::sort(keys.begin(), keys.end());
  for (size_t i = 1; i < keys.size(); ++i) {
    // Equal texts sort adjacent by node index, so keys[i] is the later one: in "a, b, a" the error
    // is at the second a.
    if (keys[i].first == keys[i - 1].first) {
      return doc_->ErrorAt(keys[i].second, "key " + text::Quote(keys[i].first) + " is repeated");
    }
  }
  return {};
}

types::Error PositionError(uint32_t line, uint32_t column, std::string_view message) {
  return types::Error(std::make_shared<PositionedError>(line, column, std::string(message),
                                                        "line " + std::to_string(line) +
                                                            ", column " + std::to_string(column) +
                                                            ": " + std::string(message)));
}

// A quoted "null" is untagged but not plain, so it is not null; what text counts as null is left
// to isNullText.
bool Document::IsNull(uint32_t i) const {
  const Node& n = nodes[Resolve(i)];
  if (n.kind != NodeKind::kScalar || n.placeholder) return false;
  if (n.tag != ScalarTag::kNull && !(n.tag == ScalarTag::kNone && n.plain)) return false;
  return isNullText(Text(n));
}

}  // namespace planwarden::policy

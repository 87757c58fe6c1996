// The statements of the condition language as a tree, their pipelines as
// code (code.h). Nodes are plain, immutable data owned by their TemplateSet
// (allocated in its pool): lists are spans of node pointers, names and texts
// are views into the set's own copy of the source or into its constant
// arena. Executions read the tree from any thread; the one thing they write
// is the lookup hint of a field name (see FieldName).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "tmpl/func.h"
#include "tmpl/literal.h"
#include "value/value.h"

namespace planwarden::tmpl {

struct Pipeline;
struct Node;

// Built-ins the executor treats specially.
enum class Special : uint8_t { kNone, kAnd, kOr, kCall };

// A key of a field chain and the member indexes it was last found at (four:
// see Value::Find). The objects one place in a template meets mostly have
// the same keys or one of a few sets of them (resources with and without an
// index, say), so the key is mostly where it was before, and a lookup checks
// those members before searching. The hint is only a guess, checked before
// use, so executions on any thread may share and overwrite it. `id` numbers
// the keys of a set in the order they are written, from 0
// (TemplateSet::FieldKeyCount): the same text always gives the same numbers,
// so a key is known again in another parse of it.
struct FieldName {
  std::string_view name;
  mutable std::atomic<uint64_t> hint{value::Value::kNoHint};
  uint32_t id = 0;
  // The first key of a reference: where the reference starts in the source
  // (its variable, or its first key).
  uint32_t pos = 0;

  FieldName() = default;
  FieldName(std::string_view n, uint32_t i) : name(n), id(i) {}
  FieldName(const FieldName& o)
      : name(o.name), hint(o.hint.load(std::memory_order_relaxed)), id(o.id), pos(o.pos) {}
  FieldName& operator=(const FieldName& o) {
    name = o.name;
    hint.store(o.hint.load(std::memory_order_relaxed), std::memory_order_relaxed);
    id = o.id;
    pos = o.pos;
    return *this;
  }
};

struct NumberLit {
  std::string_view text;  // as written
  NumberValue n;
  bool is_char = false;
  // The value an untyped use gives: an integer, a number, or for complex
  // constants their printed form as a text. Not set (`untyped_ok` false) for
  // an integer that does not fit in 64 signed bits.
  value::Value untyped;
  bool untyped_ok = false;
};

enum class NodeKind : uint8_t {
  kText,
  kAction,
  kIf,
  kWith,
  kRange,
  kBreak,
  kContinue,
  kTemplate,  // {{template}} and the invocation half of {{block}}
};

using NodeList = std::span<const Node* const>;
struct Pipeline;  // code.h

struct Node {
  NodeKind kind = NodeKind::kText;
  int line = 0;
  std::string_view text;           // kText: the bytes; kTemplate: the name
  const Pipeline* pipe = nullptr;  // kAction, kIf, kWith, kRange; kTemplate (may be null)
  NodeList list;                   // kIf, kWith, kRange
  NodeList else_list;
  bool has_else = false;
  uint32_t pos = 0;  // kIf, kWith, kRange: where the pipeline starts in the source
};

// Whether a list holds nothing but white space (a definition that never
// replaces another).
bool IsEmptyTree(NodeList list);

class TemplateSet;

// A compact one-line form of a list: texts quoted, statements in braces with
// their pipelines' code (DumpCode).
std::string DumpList(const TemplateSet& set, NodeList list);

}  // namespace planwarden::tmpl

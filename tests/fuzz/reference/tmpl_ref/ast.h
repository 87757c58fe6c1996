// Reference copy (see tests/fuzz/reference/README.md): do not change.
// The parse tree of the condition language. Nodes are plain, immutable data
// owned by their TemplateSet (allocated in its pool): lists are spans of node
// pointers, names and texts are views into the set's own copy of the source
// or into its constant arena. Executions read the tree from any thread; the
// one thing they write is the lookup hint of a field name (see FieldName).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "tmpl_ref/func_shared.h"
#include "tmpl_ref/literal.h"
#include "value/value.h"

namespace planwarden::tmpl_ref {

struct Pipeline;
struct Node;

// Built-ins the executor treats specially.
enum class Special : uint8_t { kNone, kAnd, kOr, kCall };

enum class ArgKind : uint8_t {
  kBool,
  kString,
  kNumber,
  kNil,
  kDot,
  kVariable,    // name and a possibly empty field chain: $x, $x.a.b
  kField,       // a chain of one or more keys: .a.b
  kIdentifier,  // a function, resolved when parsed
  kPipe,        // a parenthesized pipeline
  kChain,       // (pipeline).a.b or fn.a: `base` followed by fields
};

// A key of a field chain and the member index it was last found at. The
// objects one place in a template meets mostly have the same keys (every
// element of a list of resources, say), so the key is mostly where it was
// last time, and a lookup checks that member before searching. The hint is
// only a guess, checked before use, so executions on any thread may share
// and overwrite it. `id` numbers the keys of a set in the order they are
// written, from 0 (TemplateSet::FieldKeyCount): the same text always gives
// the same numbers, so a key is known again in another parse of it.
struct FieldName {
  std::string_view name;
  mutable std::atomic<uint32_t> hint{0};
  uint32_t id = 0;

  FieldName() = default;
  FieldName(std::string_view n, uint32_t i) : name(n), id(i) {}
  FieldName(const FieldName& o)
      : name(o.name), hint(o.hint.load(std::memory_order_relaxed)), id(o.id) {}
  FieldName& operator=(const FieldName& o) {
    name = o.name;
    hint.store(o.hint.load(std::memory_order_relaxed), std::memory_order_relaxed);
    id = o.id;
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

struct Arg {
  ArgKind kind = ArgKind::kNil;
  int line = 0;
  // Byte offset in the source where a field reference starts: the first
  // key of .a.b, the variable of $x.a, the first key after the base of a
  // chain.
  uint32_t pos = 0;
  bool truth = false;                 // kBool
  std::string_view name;              // kVariable ("$x"), kIdentifier
  std::string_view source;            // the literal as written (kString)
  value::Value constant;              // kString: the text value
  const NumberLit* number = nullptr;  // kNumber
  std::span<const FieldName> fields;  // keys, without dots
  const Pipeline* pipe = nullptr;     // kPipe
  const Arg* base = nullptr;          // kChain
  const Function* func = nullptr;     // kIdentifier
  Special special = Special::kNone;   // kIdentifier
};

struct Command {
  int line = 0;
  std::span<const Arg* const> args;  // at least one
};

struct Pipeline {
  int line = 0;
  bool is_assign = false;                  // "=" rather than ":="
  std::span<const std::string_view> decl;  // variables declared or assigned
  std::span<const Command* const> cmds;    // at least one
  // Levels of parenthesized pipelines in it, itself counting as one.
  int depth = 1;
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

struct Node {
  NodeKind kind = NodeKind::kText;
  int line = 0;
  std::string_view text;           // kText: the bytes; kTemplate: the name
  const Pipeline* pipe = nullptr;  // kAction, kIf, kWith, kRange; kTemplate (may be null)
  NodeList list;                   // kIf, kWith, kRange
  NodeList else_list;
  bool has_else = false;
};

// Whether a list holds nothing but white space (a definition that never
// replaces another).
bool IsEmptyTree(NodeList list);

// A compact one-line form of a list, close to the source: texts quoted,
// actions in braces, literals with their resolved values.
std::string DumpList(NodeList list);
std::string DumpPipeline(const Pipeline& p);

// The source form of a literal, dot or function-name operand ("true",
// "\"x\"", "0x1F", "nil", ".", "len"), as messages show it; "operand" for
// the other kinds.
std::string SourceText(const Arg& a);

}  // namespace planwarden::tmpl_ref

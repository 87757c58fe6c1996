// Where a parsed text reads fields: every field reference (.a.b.c, $x.a,
// (pipeline).a) of every template of a set, with its position and keys, so
// that what a FieldWatch (exec.h) hears about a key can be shown as the
// place it was written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/parse.h"

namespace planwarden::tmpl {

struct FieldReference {
  uint32_t pos = 0;  // byte offset of its start in the source
  int line = 0;      // 1-based, in the source
  int column = 0;    // 1-based, in characters
  // "$x" for a variable's fields; empty for .a.b and for the fields after
  // a function or a parenthesized pipeline.
  std::string_view variable;
  std::span<const FieldName> keys;  // at least one

  // The reference as written up to its n-th key: ".a.b", "$x.a".
  std::string Text(size_t n) const;
  std::string Text() const { return Text(keys.size()); }
};

// Every field reference of the set's trees, in the order they are written.
// Deep nesting is walked on a heap stack.
std::vector<FieldReference> FieldReferences(const TemplateSet& set);

}  // namespace planwarden::tmpl

// Reference copy (see tests/fuzz/reference/README.md): do not change.
// The engine's own functions: and, call, html, index, slice, js, len, not,
// or, print, printf, println, urlquery, eq, ge, gt, le, lt, ne. A function
// table entry of the same name takes precedence over each of them.
#pragma once

#include <string_view>

#include "tmpl_ref/ast.h"
#include "tmpl_ref/func_shared.h"

namespace planwarden::tmpl_ref {

const FuncTable& BuiltinTable();

// The built-in a name refers to when the installed table lacks it, or
// nullptr.
const Function* FindBuiltin(std::string_view name);

// and, or and call are evaluated by the executor itself.
Special SpecialOf(std::string_view name);

}  // namespace planwarden::tmpl_ref

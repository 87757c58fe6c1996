// Reference copy (see tests/fuzz/reference/README.md): do not change.
// The reference executor uses the engine's own function tables, so that both
// run the same functions.
#pragma once

#include "tmpl/func.h"

namespace planwarden::tmpl_ref {
using tmpl::CallContext;
using tmpl::FuncImpl;
using tmpl::FuncResult;
using tmpl::FuncTable;
using tmpl::Function;
using tmpl::kMaxResultBytes;
using tmpl::LimitedText;
using tmpl::ParamKind;
using tmpl::RequiredKind;
using tmpl::ResultTooLarge;
}  // namespace planwarden::tmpl_ref

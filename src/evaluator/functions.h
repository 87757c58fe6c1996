// The condition function table: the 38 functions that conditions and deny
// messages may call beyond the engine's built-ins (arithmetic, text,
// conversions, collections, regular expressions, comparisons, diagnostics).
#pragma once

#include "tmpl/func.h"

namespace planwarden::evaluator {

// Built on first use (thread-safe) and never changed or destroyed afterwards;
// call it once early so that the cost is paid at start-up.
const tmpl::FuncTable& FunctionTable();

}  // namespace planwarden::evaluator

// The JSON reader: RFC 8259, one value with only space, tab, CR and LF around
// it, at most kMaxDepth nested arrays and objects, numbers as correctly
// rounded doubles (out of range is an error), strings with every escape
// decoded and bad UTF-8 or lone surrogate escapes as U+FFFD, and the later of
// two equal keys kept. Works with an explicit stack, so no input can exhaust
// the call stack.
#pragma once

#include <cstddef>

#include "value/arena.h"
#include "value/value.h"

namespace planwarden::parser {

inline constexpr size_t kMaxDepth = 10000;

// Decodes bytes[0, size), which must be followed by kPadding zero bytes, into
// `arena` and `root`. Strings are decoded in place, so the bytes change and
// the values refer to them: keep them alive as long as the values. Returns
// false on any decoding failure. Throws std::bad_alloc when memory runs out.
bool decodeJSON(unsigned char* bytes, size_t size, value::Arena& arena, value::Value& root);

}  // namespace planwarden::parser

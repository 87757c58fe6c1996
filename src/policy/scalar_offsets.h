// Where each byte of a scalar's decoded value was written in the file, for
// every style: plain and quoted scalars with their line folding (and the
// double-quoted escapes), literal and folded block scalars with their
// indentation and chomping. A byte the reader made up (a space folded from
// a line break, the bytes of an escape) stands where its source starts: the
// break, or the backslash.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "policy/scalar.h"

namespace planwarden::policy {

// The file offset of every byte of `value`, the scalar written at byte
// `start` of `bytes` (its first character: a quote, the block indicator, or
// the plain text's first character) in `style`. The file is read again
// from there; when that reading does not give back `value` exactly (a
// scalar written in a way this reading does not follow, or a value stored
// in canonical form), the result is empty and callers fall back to the
// scalar's start.
std::vector<uint32_t> ScalarOffsets(std::string_view bytes, size_t start, ScalarStyle style,
                                    std::string_view value);

}  // namespace planwarden::policy

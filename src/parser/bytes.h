// The bytes of a document: owned, writable (strings are decoded in place) and
// followed by kPadding zero bytes, so that scanners can look a few bytes ahead
// and stop at a zero without checking for the end.
#pragma once

#include <cstddef>

#include "files/read_file.h"

namespace planwarden::parser {

inline constexpr size_t kPadding = 64;

using Bytes = files::Buffer;

}  // namespace planwarden::parser

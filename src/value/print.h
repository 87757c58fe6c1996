// The printed form of values, as templates print them and the debug log shows
// them: texts unquoted, numbers in shortest form ("1e+06"), integers in
// decimal, "<nil>", "<no value>", lists "[a b]", objects "map[k:v]" in key
// order, nested in full. Works without recursion, so any depth is fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "value/value.h"

namespace planwarden::value {

// The size `out` may grow to when `limit` more bytes may be appended:
// out.size() + limit, or SIZE_MAX when that overflows.
inline size_t CapAfter(const std::string& out, size_t limit) {
  return limit > SIZE_MAX - out.size() ? SIZE_MAX : out.size() + limit;
}

// Appends at most `limit` bytes. Values made while a template runs can
// share parts, so a small value may have an enormous printed form: the walk
// stops as soon as its form passes the limit and returns false, leaving a
// cut-off form of at most `limit` bytes in `out` for the caller to discard.
[[nodiscard]] bool AppendPrinted(std::string& out, Value v, size_t limit);

// Unbounded, for values whose size is known to be modest (documents read
// from a file, scalars).
void AppendPrinted(std::string& out, Value v);
std::string Printed(Value v);

}  // namespace planwarden::value

// Unaligned loads and the equality of short byte runs, shared by the JSON
// reader and object lookups: both compare keys of a few bytes, where a call
// to memcmp or a loop over bytes costs more than the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace planwarden::value {

inline uint64_t Load8(const void* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

inline uint32_t Load4(const void* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Equality of n bytes, loading only inside both runs (overlapping loads
// cover the tail).
[[gnu::always_inline]] inline bool SameBytes(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (Load8(x + i) != Load8(y + i)) return false;
    }
    return Load8(x + n - 8) == Load8(y + n - 8);
  }
  if (n >= 4) return Load4(x) == Load4(y) && Load4(x + n - 4) == Load4(y + n - 4);
  if (n == 0) return true;
  // One to three bytes: the first, the middle and the last cover them.
  return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

}  // namespace planwarden::value

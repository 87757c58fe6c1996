// The bytes of a document: owned, writable (strings are decoded in place) and
// followed by kPadding zero bytes, so that scanners can look a few bytes ahead
// and stop at a zero without checking for the end.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace planwarden::parser {

inline constexpr size_t kPadding = 64;

struct FreeBytes {
  void operator()(unsigned char* p) const { std::free(p); }
};

struct Bytes {
  std::unique_ptr<unsigned char, FreeBytes> data;
  size_t size = 0;  // not counting the padding
};

// `size` bytes of room plus padding, contents undefined; empty on failure.
Bytes allocateBytes(size_t size);

}  // namespace planwarden::parser

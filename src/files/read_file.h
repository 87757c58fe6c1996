// Reading whole input files: policy files and input documents alike.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "types/result.h"

namespace planwarden::files {

struct FreeBytes {
  void operator()(unsigned char* p) const { std::free(p); }
};

// Owned, writable bytes followed by `padding` zero bytes (readers that scan
// ahead may rely on them).
struct Buffer {
  std::unique_ptr<unsigned char, FreeBytes> data;
  size_t size = 0;  // not counting the padding
  std::string_view view() const {
    return {reinterpret_cast<const char*>(data.get()), size};
  }
};

// `size` bytes of room plus `padding` bytes; empty (no data) on failure.
Buffer Allocate(size_t size, size_t padding);

// Reads the regular file at `path`. Anything else (a directory, a FIFO, a
// device) is refused rather than read, so that reading can never block. The
// error is a plain error with the system's text, for example
//   "open p.yaml: No such file or directory"
//   "read d: Is a directory"
//   "read f: not a regular file"
// Running out of memory is an error too; nothing throws.
types::Result<Buffer> ReadFile(std::string_view path, size_t padding = 0);

}  // namespace planwarden::files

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
  std::string_view view() const { return {reinterpret_cast<const char*>(data.get()), size}; }
};

// `size` bytes of room plus `padding` bytes; empty (no data) on failure.
Buffer Allocate(size_t size, size_t padding);

// What ReadFile takes besides regular files.
enum class Accept {
  kFilesAndStreams,  // pipes, FIFOs and sockets too, read to their end
  kFilesOnly,        // for files found by listing a directory: never waits
};

// Reads the file at `path` to its end, as `cat` would: a regular file, or a
// pipe, FIFO or socket (a FIFO without a writer waits for one, like cat).
// Directories and devices are refused, so that reading never takes a disk or
// a terminal. A path naming a descriptor (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N) whose object cannot be opened by name, a socket, reads
// that descriptor. The error is a plain error with the system's text:
//   "open p.yaml: No such file or directory"
//   "read d: not a regular file or pipe (directory)"
//   "read /dev/null: not a regular file or pipe (character device)"
// Running out of memory is an error too; nothing throws.
types::Result<Buffer> ReadFile(std::string_view path, size_t padding = 0,
                               Accept accept = Accept::kFilesAndStreams);

// The same for standard input, from where it stands to its end; the errors
// name it "-".
types::Result<Buffer> ReadStandardInput(size_t padding = 0);

// Standard input for the path "-", the file otherwise.
types::Result<Buffer> ReadFileOrStandardInput(std::string_view path, size_t padding = 0);

}  // namespace planwarden::files

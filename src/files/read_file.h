// Reading whole input files: policy files and input documents alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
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
  kFilesAndStreams,  // pipes, FIFOs and sockets too, read to their end; empty devices
  kFilesOnly,        // for files found by listing a directory: never waits
};

// An input opened for reading in pieces, for readers that decode as the
// bytes arrive instead of holding the whole input: what ReadFile and
// ReadStandardInput read, opened and checked the same way.
class InputFile {
 public:
  // The file at `path` as ReadFile opens it, standard input as
  // ReadStandardInput does, and either as ReadFileOrStandardInput chooses;
  // with their errors.
  static types::Result<InputFile> OpenFile(std::string_view path, Accept accept);
  static types::Result<InputFile> OpenStandardInput();
  static types::Result<InputFile> Open(std::string_view path) {
    return path == "-" ? OpenStandardInput() : OpenFile(path, Accept::kFilesAndStreams);
  }
  InputFile(InputFile&& o) noexcept
      : fd_(o.fd_),
        size_(o.size_),
        start_(o.start_),
        seekable_(o.seekable_),
        poll_first_(o.poll_first_),
        ended_(o.ended_),
        path_(std::move(o.path_)) {
    o.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // A regular file's size when it was opened (it may change while read);
  // 0 for a stream.
  uint64_t Size() const { return size_; }
  // A regular file: ReadAt may then read any offset, from several threads
  // at once. A stream is read in order, each read where the last ended.
  bool Seekable() const { return seekable_; }
  // Reads up to n bytes at `offset`: how many were read, 0 at the end. The
  // error is a plain error such as "read plan.json: Input/output error".
  types::Result<size_t> ReadAt(uint64_t offset, void* buf, size_t n) const;

 private:
  InputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  static types::Result<InputFile> checked(InputFile f, Accept accept, bool opened_nonblocking);

  int fd_;
  uint64_t size_ = 0;
  uint64_t start_ = 0;  // where ReadAt's offset 0 is (standard input starts where it stands)
  bool seekable_ = false;
  bool poll_first_ = false;  // wait for data before each read (a FIFO opened without waiting)
  bool ended_ = false;       // a device that read as empty: never read again
  std::string path_;
};

// Reads the file at `path` to its end, as `cat` would: a regular file, or a
// pipe, FIFO or socket (a FIFO without a writer waits for one, like cat).
// A character device that reads as empty at once (/dev/null) is an empty
// input. Directories and other devices are refused, so that reading never
// takes a disk or a terminal. A path naming a descriptor (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N) whose object cannot be opened by name, a socket, reads
// that descriptor. The error is a plain error with the system's text:
//   "open p.yaml: No such file or directory"
//   "read d: not a regular file or pipe (directory)"
//   "read /dev/zero: not a regular file or pipe (character device)"
// Running out of memory is an error too; nothing throws.
types::Result<Buffer> ReadFile(std::string_view path, size_t padding = 0,
                               Accept accept = Accept::kFilesAndStreams);

// The same for standard input, from where it stands to its end; the errors
// name it "-".
types::Result<Buffer> ReadStandardInput(size_t padding = 0);

// Standard input for the path "-", the file otherwise.
types::Result<Buffer> ReadFileOrStandardInput(std::string_view path, size_t padding = 0);

}  // namespace planwarden::files

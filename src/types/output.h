// Writing to the standard streams. A CI log collector may hand the program a
// non-blocking pipe: a write that finds it full waits until it drains and
// goes on, and only a real failure (a reader gone, a full disk, a closed
// descriptor) ends the output, keeping the system's reason for the report.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string_view>

namespace planwarden::types {

// Writes all of `data` to `fd`: again after a signal or a short write, and
// after waiting for room when a non-blocking descriptor is full. Returns 0,
// or the errno of the write that failed.
int WriteAll(int fd, std::string_view data);

// A stream buffer writing to a descriptor through WriteAll. It holds up to
// kSize bytes (to a terminal: up to the end of a line). After the first
// failure it drops what follows, and the stream sees a bad write.
class DescriptorBuf final : public std::streambuf {
 public:
  static constexpr size_t kSize = 64 << 10;

  explicit DescriptorBuf(int fd);
  DescriptorBuf(const DescriptorBuf&) = delete;
  DescriptorBuf& operator=(const DescriptorBuf&) = delete;

  // The errno of the first failed write, 0 while none failed.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();                       // writes what is held; false once failed
  bool write(std::string_view data);  // writes past the buffer

  int fd_;
  int error_ = 0;
  bool by_line_ = false;
  char held_[kSize];
};

}  // namespace planwarden::types

#include "types/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace planwarden::types {

namespace {

// Waits until `fd` takes more bytes, or tells why it cannot. A reader that
// went away or an error on the descriptor shows up in the next write.
int waitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return (p.revents & POLLNVAL) != 0 ? EBADF : 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return EIO;  // no progress and no reason: never spin on it
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int err = waitWritable(fd); err != 0) return err;
  }
  return 0;
}

DescriptorBuf::DescriptorBuf(int fd) : fd_(fd), by_line_(::isatty(fd) == 1) {
  setp(held_, held_ + kSize);
}

bool DescriptorBuf::write(std::string_view data) {
  if (error_ == 0) error_ = WriteAll(fd_, data);
  return error_ == 0;
}

bool DescriptorBuf::drain() {
  const std::string_view held(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(held_, held_ + kSize);
  return held.empty() ? error_ == 0 : write(held);
}

DescriptorBuf::int_type DescriptorBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  if (by_line_ && c == '\n' && !drain()) return traits_type::eof();
  return c;
}

std::streamsize DescriptorBuf::xsputn(const char* s, std::streamsize n) {
  if (error_ != 0) return 0;
  const auto size = static_cast<size_t>(n);
  const std::string_view text(s, size);
  if (size > static_cast<size_t>(epptr() - pptr())) {
    // What does not fit goes out at once, after what is held.
    if (!drain()) return 0;
    if (size >= kSize) return write(text) ? n : 0;
  }
  std::memcpy(pptr(), s, size);
  pbump(static_cast<int>(size));
  if (by_line_ && text.find('\n') != std::string_view::npos && !drain()) return 0;
  return n;
}

int DescriptorBuf::sync() { return drain() ? 0 : -1; }

}  // namespace planwarden::types

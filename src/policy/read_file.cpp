/*
 * Reads a file whole through POSIX calls: open without blocking, fstat to refuse anything but a
 * regular file, then read until end of file into a string. Each failure becomes an error naming
 * the operation, the path and the system's text, and Fd closes the descriptor on every return
 * path.
 */
#include "policy/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace planwarden::policy {

namespace {

types::Unexpected systemError(std::string_view op, std::string_view path, int err) {
  return types::Unexpected(
      types::MakeError(std::string(op) + " " + std::string(path) + ": " + std::strerror(err)));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

types::Result<std::string> readAll(int fd, std::string_view path, size_t size_hint) {
  std::string data;
  // st_size only sizes the reservation, capped at 1 GiB; the loop reads until read returns 0, so
  // the bytes present then are what is returned.
  data.reserve(std::min(size_hint, size_t{1} << 30) + 1);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return systemError("read", path, errno);
    }
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

types::Result<std::string> ReadFile(std::string_view path) {
  std::string p(path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return systemError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return systemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return types::Unexpected(types::MakeError("read " + p + ": not a regular file"));
  }
  // A bad_alloc from reserve or append becomes an ENOMEM error, so no exception leaves ReadFile.
  try {
    return readAll(fd.get(), path, static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return systemError("read", path, ENOMEM);
  }
}

}  // namespace planwarden::policy

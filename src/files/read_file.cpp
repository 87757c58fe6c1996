#include "files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace planwarden::files {

namespace {

types::Unexpected systemError(const char* op, std::string_view path, int err) {
  std::string text = std::string(op) + " " + std::string(path) + ": " +
                     std::error_code(err, std::system_category()).message();
  return types::Unexpected(types::MakeError(std::move(text)));
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool grow(Buffer& b, size_t capacity, size_t padding) {
  void* p = std::realloc(b.data.get(), capacity + padding);
  if (p == nullptr) return false;
  b.data.release();
  b.data.reset(static_cast<unsigned char*>(p));
  return true;
}

}  // namespace

Buffer Allocate(size_t size, size_t padding) {
  Buffer b;
  if (size > SIZE_MAX - padding) return b;
  b.data.reset(static_cast<unsigned char*>(std::malloc(size + padding)));
  if (b.data) b.size = size;
  return b;
}

types::Result<Buffer> ReadFile(std::string_view path, size_t padding) {
  std::string name(path);
  if (name.find('\0') != std::string::npos) return systemError("open", path, EINVAL);
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  FileDescriptor f{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return systemError("open", path, errno);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return systemError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return systemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return types::Unexpected(types::MakeError("read " + name + ": not a regular file"));
  }
  // One byte more than the size fstat gave, to notice a file that grew.
  size_t capacity = static_cast<size_t>(st.st_size) + 1;
  Buffer b = Allocate(capacity, padding);
  if (!b.data) return systemError("read", path, ENOMEM);
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > (SIZE_MAX - padding) / 2 || !grow(b, capacity * 2, padding)) {
        return systemError("read", path, ENOMEM);
      }
      capacity *= 2;
    }
    ssize_t n = ::read(f.fd, b.data.get() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  b.size = used;
  std::memset(b.data.get() + used, 0, padding);
  return b;
}

}  // namespace planwarden::files

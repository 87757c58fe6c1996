#include "files/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int d) : fd(d) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(-1); }
  void reset(int d) {
    if (fd >= 0) ::close(fd);
    fd = d;
  }
};

bool grow(Buffer& b, size_t capacity, size_t padding) {
  void* p = std::realloc(b.data.get(), capacity + padding);
  if (p == nullptr) return false;
  b.data.release();
  b.data.reset(static_cast<unsigned char*>(p));
  return true;
}

const char* kindName(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  return "unknown kind of file";
}

bool isStream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

// The descriptor a path such as /dev/stdin or /dev/fd/3 stands for, or -1.
int namedDescriptor(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  for (std::string_view dir : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(dir)) continue;
    std::string_view digits = path.substr(dir.size());
    int fd = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return -1;
}

int openRetrying(const std::string& name, int flags) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Waits until a descriptor that was left non-blocking by whoever opened it
// has something to read.
bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, -1);
  } while (rc < 0 && errno == EINTR);
  return rc >= 0;
}

// Reads fd to its end. `hint` is the expected size (0 when unknown). With
// `poll_first`, every read waits until there is data or an end: a FIFO
// opened without waiting reads as ended until its first writer comes, while
// poll tells the end only once a writer has come and gone.
types::Result<Buffer> readAll(int fd, size_t hint, std::string_view path, size_t padding,
                              bool poll_first) {
  // One byte more than the expected size, to notice a file that grew.
  size_t capacity = hint == 0 ? size_t{64} << 10 : hint + 1;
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
    if (poll_first && !waitReadable(fd)) return systemError("read", path, errno);
    ssize_t n = ::read(fd, b.data.get() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (poll_first || waitReadable(fd)) continue;
      }
      return systemError("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  b.size = used;
  std::memset(b.data.get() + used, 0, padding);
  return b;
}

// Reads an open descriptor whose kind is known: regular files and, when
// accepted, streams; everything else is refused by its kind.
types::Result<Buffer> readOpened(int fd, const struct stat& st, std::string_view path,
                                 size_t padding, Accept accept, bool opened_nonblocking) {
  const bool streams = accept == Accept::kFilesAndStreams;
  if (S_ISREG(st.st_mode)) {
    return readAll(fd, static_cast<size_t>(st.st_size), path, padding, false);
  }
  if (streams && isStream(st.st_mode)) {
    return readAll(fd, 0, path, padding, opened_nonblocking && S_ISFIFO(st.st_mode));
  }
  return types::Unexpected(types::MakeError("read " + std::string(path) + ": not a regular file" +
                                            (streams ? " or pipe (" : " (") + kindName(st.st_mode) +
                                            ")"));
}

}  // namespace

Buffer Allocate(size_t size, size_t padding) {
  Buffer b;
  if (size > SIZE_MAX - padding) return b;
  b.data.reset(static_cast<unsigned char*>(std::malloc(size + padding)));
  if (b.data) b.size = size;
  return b;
}

types::Result<Buffer> ReadFile(std::string_view path, size_t padding, Accept accept) {
  std::string name(path);
  if (name.find('\0') != std::string::npos) return systemError("open", path, EINVAL);
  // O_NONBLOCK: learn what the path is before anything can wait (a FIFO
  // without a writer, a device). A FIFO is then read as cat reads it.
  FileDescriptor f(openRetrying(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (f.fd < 0) {
    const int err = errno;
    // A socket cannot be opened by name, but its descriptor can be read.
    const int named = accept == Accept::kFilesAndStreams ? namedDescriptor(path) : -1;
    if (err != ENXIO || named < 0) return systemError("open", path, err);
    f.reset(::fcntl(named, F_DUPFD_CLOEXEC, 0));
    if (f.fd < 0) return systemError("open", path, errno);
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return systemError("stat", path, errno);
  return readOpened(f.fd, st, path, padding, accept, true);
}

types::Result<Buffer> ReadStandardInput(size_t padding) {
  // A copy, so that closing it leaves standard input to the process.
  FileDescriptor f(::fcntl(0, F_DUPFD_CLOEXEC, 0));
  if (f.fd < 0) return systemError("read", "-", errno);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return systemError("stat", "-", errno);
  return readOpened(f.fd, st, "-", padding, Accept::kFilesAndStreams, false);
}

types::Result<Buffer> ReadFileOrStandardInput(std::string_view path, size_t padding) {
  return path == "-" ? ReadStandardInput(padding) : ReadFile(path, padding);
}

}  // namespace planwarden::files

#include "files/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "files/system_error.h"

namespace planwarden::files {

namespace {

bool grow(Buffer& b, size_t capacity, size_t padding) {
  void* p = std::realloc(b.data.get(), capacity + padding);
  if (p == nullptr) return false;
  (void)b.data.release();  // realloc moved or kept the block: p owns it now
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

// Whether a character device reads as empty (/dev/null and the like): it is
// ready and its first read ends at once. A terminal is never tried, and a
// device that is not ready or gives a byte is refused as before, so that
// reading never waits on a device nor drains one.
bool readsAsEmpty(int fd) {
  if (::isatty(fd)) return false;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0 || (p.revents & POLLNVAL) != 0) return false;
  char byte;
  ssize_t got;
  do {
    got = ::read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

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

// One read of up to n bytes. With `poll_first`, it waits until there is data
// or an end: a FIFO opened without waiting reads as ended until its first
// writer comes, while poll tells the end only once a writer has come and
// gone. A descriptor left non-blocking by whoever opened it is waited for.
ssize_t readSome(int fd, void* buf, size_t n, bool poll_first) {
  for (;;) {
    if (poll_first && !waitReadable(fd)) return -1;
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && (poll_first || waitReadable(fd))) continue;
    return -1;
  }
}

// Reads the input to its end.
types::Result<Buffer> readAll(const InputFile& f, std::string_view path, size_t padding) {
  // One byte more than the expected size, to notice a file that grew.
  size_t capacity = f.Size() == 0 ? size_t{64} << 10 : static_cast<size_t>(f.Size()) + 1;
  Buffer b = Allocate(capacity, padding);
  if (!b.data) return SystemError("read", path, ENOMEM);
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > (SIZE_MAX - padding) / 2 || !grow(b, capacity * 2, padding)) {
        return SystemError("read", path, ENOMEM);
      }
      capacity *= 2;
    }
    types::Result<size_t> n = f.ReadAt(used, b.data.get() + used, capacity - used);
    if (!n) return types::Unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  b.size = used;
  std::memset(b.data.get() + used, 0, padding);
  return b;
}

}  // namespace

Buffer Allocate(size_t size, size_t padding) {
  Buffer b;
  if (size > SIZE_MAX - padding) return b;
  b.data.reset(static_cast<unsigned char*>(std::malloc(size + padding)));
  if (b.data) b.size = size;
  return b;
}

// Regular files and, when accepted, streams; everything else is refused by
// its kind.
types::Result<InputFile> InputFile::checked(InputFile f, Accept accept, bool opened_nonblocking) {
  const bool streams = accept == Accept::kFilesAndStreams;
  struct stat st;
  if (::fstat(f.fd_, &st) != 0) return SystemError("stat", f.path_, errno);
  if (S_ISREG(st.st_mode)) {
    if (!opened_nonblocking) {  // standard input: from where it stands
      off_t at = ::lseek(f.fd_, 0, SEEK_CUR);
      f.start_ = at > 0 ? static_cast<uint64_t>(at) : 0;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    f.size_ = size > f.start_ ? size - f.start_ : 0;
    f.seekable_ = true;
    return f;
  }
  if (streams && isStream(st.st_mode)) {
    f.poll_first_ = opened_nonblocking && S_ISFIFO(st.st_mode);
    return f;
  }
  if (streams && S_ISCHR(st.st_mode) && readsAsEmpty(f.fd_)) {
    f.ended_ = true;
    return f;
  }
  return types::Unexpected(types::MakeError("read " + f.path_ + ": not a regular file" +
                                            (streams ? " or pipe (" : " (") + kindName(st.st_mode) +
                                            ")"));
}

types::Result<InputFile> InputFile::OpenFile(std::string_view path, Accept accept) {
  std::string name(path);
  if (name.find('\0') != std::string::npos) return SystemError("open", path, EINVAL);
  // O_NONBLOCK: learn what the path is before anything can wait (a FIFO
  // without a writer, a device). A FIFO is then read as cat reads it.
  int fd = openRetrying(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    // A socket cannot be opened by name, but its descriptor can be read.
    const int named = accept == Accept::kFilesAndStreams ? namedDescriptor(path) : -1;
    if (err != ENXIO || named < 0) return SystemError("open", path, err);
    fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return SystemError("open", path, errno);
  }
  return checked(InputFile(fd, std::move(name)), accept, true);
}

types::Result<InputFile> InputFile::OpenStandardInput() {
  // A copy, so that closing it leaves standard input to the process.
  int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return SystemError("read", "-", errno);
  return checked(InputFile(fd, "-"), Accept::kFilesAndStreams, false);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

types::Result<size_t> InputFile::ReadAt(uint64_t offset, void* buf, size_t n) const {
  if (ended_) return size_t{0};
  ssize_t got;
  if (seekable_) {
    do {
      got = ::pread(fd_, buf, n, static_cast<off_t>(start_ + offset));
    } while (got < 0 && errno == EINTR);
  } else {
    got = readSome(fd_, buf, n, poll_first_);
  }
  if (got < 0) return SystemError("read", path_, errno);
  return static_cast<size_t>(got);
}

types::Result<Buffer> ReadFile(std::string_view path, size_t padding, Accept accept) {
  types::Result<InputFile> f = InputFile::OpenFile(path, accept);
  if (!f) return types::Unexpected(f.error());
  return readAll(*f, path, padding);
}

types::Result<Buffer> ReadStandardInput(size_t padding) {
  types::Result<InputFile> f = InputFile::OpenStandardInput();
  if (!f) return types::Unexpected(f.error());
  return readAll(*f, "-", padding);
}

types::Result<Buffer> ReadFileOrStandardInput(std::string_view path, size_t padding) {
  return path == "-" ? ReadStandardInput(padding) : ReadFile(path, padding);
}

}  // namespace planwarden::files

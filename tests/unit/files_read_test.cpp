// ReadFile on what a path may name: regular files, pipes, FIFOs and sockets
// (read to their end), and what is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "files/read_file.h"
#include "files_test_dir.h"

namespace planwarden::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ReadFileTest = TestDirectory;

// What a read gave: the bytes, or "error: " and the error's text.
std::string got(const types::Result<Buffer>& r) {
  return r ? std::string(r->view()) : "error: " + r.error().message();
}

// More than a pipe holds at once, so the reader must wait for the writer.
const std::string kBig = [] {
  std::string s;
  for (int i = 0; s.size() < (300u << 10); ++i) s += std::to_string(i) + ",";
  return s;
}();

void writeAll(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

TEST_F(ReadFileTest, RegularFileWithPadding) {
  std::ofstream(path("f"), std::ios::binary) << "abc";
  auto r = ReadFile(path("f"), 4);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->view(), "abc");
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(r->data.get()[i], 0) << i;
}

// A pipe given by descriptor path, as a shell's process substitution does,
// with its descriptor left non-blocking by the writer's side, and a socket,
// which cannot be opened by name at all.
TEST_F(ReadFileTest, PipesAndSocketsByDescriptorPath) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  for (auto [reader, writer] : {std::pair{p[0], p[1]}, std::pair{s[0], s[1]}}) {
    std::thread w([writer] {
      std::this_thread::sleep_for(20ms);
      int flags = ::fcntl(writer, F_GETFL);
      ::fcntl(writer, F_SETFL, flags & ~O_NONBLOCK);
      writeAll(writer, kBig);
      ::close(writer);
    });
    EXPECT_EQ(got(ReadFile("/dev/fd/" + std::to_string(reader))), kBig);
    w.join();
    ::close(reader);
  }
}

// Like cat: a FIFO is read once a writer comes, however long that takes.
TEST_F(ReadFileTest, FifoWaitsForItsWriter) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return got(ReadFile(path("fifo"))); });
  EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout) << "did not wait";
  int fd = ::open(path("fifo").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  writeAll(fd, kBig);
  ::close(fd);
  EXPECT_EQ(reading.get(), kBig);
}

// A device that ends at once reads as an empty file, by name or by
// descriptor; a terminal is refused without a read, even when it has input.
TEST_F(ReadFileTest, DevicesThatReadAsEmpty) {
  EXPECT_EQ(got(ReadFile("/dev/null")), "");
  const int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  EXPECT_EQ(got(ReadFile("/dev/fd/" + std::to_string(null_fd))), "");
  ::close(null_fd);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal to try";
  }
  const std::string terminal = ::ptsname(master);
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(::write(master, "typed\n", 6), 6);
  EXPECT_EQ(got(ReadFile(terminal)),
            "error: read " + terminal + ": not a regular file or pipe (character device)");
  char line[16];
  EXPECT_EQ(::read(slave, line, sizeof line), 6) << "the typed line was taken";
  ::close(slave);
  ::close(master);
}

TEST_F(ReadFileTest, WhatIsRefused) {
  fs::create_directory(path("sub"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::ofstream(path("f"), std::ios::binary) << "x";
  struct {
    std::string path;
    Accept accept;
    std::string want;
  } cases[] = {
      {path("missing"), Accept::kFilesAndStreams,
       "open " + path("missing") + ": No such file or directory"},
      {path("sub"), Accept::kFilesAndStreams,
       "read " + path("sub") + ": not a regular file or pipe (directory)"},
      // A device that gives bytes is refused, and so is an empty one listed
      // in a directory.
      {"/dev/zero", Accept::kFilesAndStreams,
       "read /dev/zero: not a regular file or pipe (character device)"},
      {"/dev/null", Accept::kFilesOnly, "read /dev/null: not a regular file (character device)"},
      {path("f") + "/x", Accept::kFilesAndStreams, "open " + path("f") + "/x: Not a directory"},
      // Listed in a directory: a FIFO is refused at once, without a wait.
      {path("fifo"), Accept::kFilesOnly, "read " + path("fifo") + ": not a regular file (FIFO)"},
      {path("sub"), Accept::kFilesOnly, "read " + path("sub") + ": not a regular file (directory)"},
      {std::string("a\0b", 3), Accept::kFilesAndStreams,
       "open " + std::string("a\0b", 3) + ": Invalid argument"},
  };
  for (const auto& c : cases) EXPECT_EQ(got(ReadFile(c.path, 0, c.accept)), "error: " + c.want);
}

// "-" is standard input, from where it stands; a path to a file named "-"
// is that file.
TEST_F(ReadFileTest, DashIsStandardInput) {
  std::ofstream(path("-"), std::ios::binary) << "the file named -";
  std::ofstream(path("in"), std::ios::binary) << "0123456789";
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  auto withStdin = [&](int fd, const std::string& p) {
    ::dup2(fd, 0);
    ::close(fd);
    std::string r = got(ReadFileOrStandardInput(p));
    ::dup2(saved, 0);
    return r;
  };
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::thread w([&] {
    writeAll(p[1], kBig);
    ::close(p[1]);
  });
  EXPECT_EQ(withStdin(p[0], "-"), kBig);
  w.join();

  int file = ::open(path("in").c_str(), O_RDONLY);
  ASSERT_EQ(::lseek(file, 4, SEEK_SET), 4);
  EXPECT_EQ(withStdin(file, "-"), "456789");
  EXPECT_EQ(withStdin(::open("/dev/null", O_RDONLY), "-"), "");
  EXPECT_EQ(withStdin(::open("/dev/zero", O_RDONLY), "-"),
            "error: read -: not a regular file or pipe (character device)");
  EXPECT_EQ(withStdin(::open("/dev/null", O_RDONLY), path("-")), "the file named -");
  ::close(saved);
}

}  // namespace
}  // namespace planwarden::files

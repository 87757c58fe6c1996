// Writes through non-blocking pipes that are full, and the reasons of real
// write failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include "types/output.h"

namespace planwarden::types {
namespace {

using namespace std::chrono_literals;

// A pipe whose writing end is non-blocking and already full, as a log
// collector that is behind hands it over. `filled` is how many bytes it holds.
struct FullPipe {
  int read_end = -1, write_end = -1;
  size_t filled = 0;
  FullPipe() {
    int p[2];
    if (::pipe2(p, O_NONBLOCK) != 0) return;
    read_end = p[0];
    write_end = p[1];
    ::fcntl(read_end, F_SETFL, 0);
    const std::string chunk(4096, '.');
    for (ssize_t n; (n = ::write(write_end, chunk.data(), chunk.size())) > 0;) filled += n;
  }
  ~FullPipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  // Reads everything after a pause, in small pieces, until the writer closes.
  std::string drainSlowly() {
    std::this_thread::sleep_for(300ms);
    std::string got;
    char piece[1000];
    for (ssize_t n; (n = ::read(read_end, piece, sizeof piece)) > 0;) {
      got.append(piece, static_cast<size_t>(n));
      if (got.size() % 64 == 0) std::this_thread::sleep_for(1ms);
    }
    return got.substr(filled);
  }
};

std::string numbered(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) s += std::to_string(i) + "\n";
  return s;
}

TEST(Output, WriteAllWaitsWhileANonBlockingPipeIsFull) {
  FullPipe pipe;
  ASSERT_GT(pipe.filled, 0u);
  const std::string data = numbered(3 << 20);
  int result = -1;
  std::thread writer([&] {
    result = WriteAll(pipe.write_end, data);
    ::close(pipe.write_end);
    pipe.write_end = -1;
  });
  const std::string got = pipe.drainSlowly();
  writer.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == data) << got.size() << " bytes of " << data.size();
}

// Small pieces, pieces across the buffer's end and one larger than the
// buffer arrive whole and in order.
TEST(Output, StreamThroughAFullPipeArrivesWhole) {
  FullPipe pipe;
  ASSERT_GT(pipe.filled, 0u);
  std::string want;
  bool good = false;
  int error = -1;
  std::thread writer([&] {
    DescriptorBuf buf(pipe.write_end);
    std::ostream out(&buf);
    for (int i = 0; i < 20000; ++i) {
      out << "line " << i << '\n';
      want += "line " + std::to_string(i) + "\n";
    }
    const std::string large = numbered(DescriptorBuf::kSize * 3 + 17);
    out << large;
    want += large;
    out.flush();
    good = out.good();
    error = buf.error();
    ::close(pipe.write_end);
    pipe.write_end = -1;
  });
  const std::string got = pipe.drainSlowly();
  writer.join();
  EXPECT_TRUE(good);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(got == want) << got.size() << " bytes of " << want.size();
}

TEST(Output, FailuresKeepTheirReason) {
  std::signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  const int full = ::open("/dev/full", O_WRONLY);
  struct {
    const char* what;
    int fd;
    int want;
  } cases[] = {
      {"reader gone", p[1], EPIPE},
      {"device full", full, ENOSPC},
      {"not open", 1000, EBADF},
  };
  for (const auto& c : cases) {
    if (c.fd < 0) continue;
    EXPECT_EQ(WriteAll(c.fd, "x"), c.want) << c.what;
    // The stream keeps the first reason, drops what follows and goes bad.
    DescriptorBuf buf(c.fd);
    std::ostream out(&buf);
    out << std::string(DescriptorBuf::kSize + 1, 'y') << "more";
    out.flush();
    EXPECT_FALSE(out.good()) << c.what;
    EXPECT_EQ(buf.error(), c.want) << c.what;
  }
  ::close(p[1]);
  if (full >= 0) ::close(full);
}

}  // namespace
}  // namespace planwarden::types

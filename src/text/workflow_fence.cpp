#include "text/workflow_fence.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

#include "text/inert.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace planwarden::text {

namespace {

// The runner trims leading white space of every kind before it looks.
bool allSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = DecodeRune(s, i);
    if (!IsSpace(r.rune)) return false;
    i += r.width;
  }
  return true;
}

bool fillRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::getrandom(buf + got, n - got, 0);
    if (k > 0) {
      got += static_cast<size_t>(k);
    } else if (k < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == n) return true;
  // A kernel without getrandom: the device gives the same bytes.
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  got = 0;
  while (got < n) {
    const ssize_t k = ::read(fd, buf + got, n - got);
    if (k > 0) {
      got += static_cast<size_t>(k);
    } else if (k == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return got == n;
}

}  // namespace

bool HasWorkflowCommand(std::string_view s) {
  if (s.find("##[") != std::string_view::npos) return true;
  // Only the first "::" of a line can start it, so the search goes from
  // line to line and looks at each byte a bounded number of times: debug
  // lines carry whole documents.
  for (size_t from = 0; from < s.size();) {  // from: a line's start
    const size_t at = s.find("::", from);
    if (at == std::string_view::npos) return false;
    const size_t nl = s.substr(from, at - from).rfind('\n');
    const size_t start = nl == std::string_view::npos ? from : from + nl + 1;
    if (allSpace(s.substr(start, at - start))) return true;
    const size_t next = s.find('\n', at);
    if (next == std::string_view::npos) return false;
    from = next + 1;
  }
  return false;
}

std::string FenceCommands(std::string_view s, std::string_view token) {
  std::string out;
  out.reserve(s.size() + 2 * token.size() + 24);
  out += "::stop-commands::";
  out += token;
  out += '\n';
  out += s;
  if (!s.empty() && s.back() != '\n') out += '\n';
  out += "::";
  out += token;
  out += "::\n";
  return out;
}

std::string RandomToken() {
  unsigned char bytes[16];
  if (!fillRandom(bytes, sizeof bytes)) {
    // Neither source answered: the clock and the process id, mixed, still
    // give a token no document written beforehand can hold.
    std::seed_seq seed{
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(::getpid())};
    std::mt19937 mix(seed);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

const LogGuard& ProcessLogGuard() {
  static const LogGuard guard{[] {
                                const char* v = std::getenv("GITHUB_ACTIONS");
                                return v != nullptr && std::string_view(v) == "true";
                              }(),
                              [] {
                                // One token for the run: stdout and stderr fence alike.
                                static const std::string token = RandomToken();
                                return token;
                              }};
  return guard;
}

std::string ForLog(std::string_view text, const LogGuard& guard) {
  std::string shown = Inert(text);
  if (!guard.fence || !guard.token || !HasWorkflowCommand(shown)) return shown;
  return FenceCommands(shown, guard.token());
}

}  // namespace planwarden::text

#include "types/debug.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

#include "types/output.h"

namespace planwarden::types {

namespace {
std::atomic<bool> g_debug{false};
}

bool DebugMode() { return g_debug.load(std::memory_order_relaxed); }
void SetDebugMode(bool on) { g_debug.store(on, std::memory_order_relaxed); }

void LogArg::AppendTo(std::string& out) const {
  if (append_ != nullptr) {
    append_(out, object_);
  } else {
    out += text_;
  }
}

std::string FormatLogLine(std::initializer_list<LogArg> args) {
  std::string line;
  bool first = true;
  for (const LogArg& a : args) {
    if (!first) line.push_back(' ');
    first = false;
    a.AppendTo(line);
  }
  return line;
}

void DebugLog(std::initializer_list<LogArg> args) {
  if (!DebugMode()) return;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line += FormatLogLine(args);
  line.push_back('\n');
  // One write per line, so concurrent lines never interleave; a full
  // non-blocking pipe is waited for. Nowhere is left to report a failure.
  (void)WriteAll(STDERR_FILENO, line);
}

void DebugLogCause(const Error& err) {
  if (!DebugMode()) return;
  std::string text;
  for (char c : err.FullText()) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text.push_back(c);
    }
  }
  DebugLog({"Error cause:", text});
}

}  // namespace planwarden::types

#include "types/debug.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

#include "text/inert.h"
#include "text/workflow_fence.h"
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

namespace {

std::string joinArgs(std::initializer_list<LogArg> args) {
  std::string line;
  bool first = true;
  for (const LogArg& a : args) {
    if (!first) line.push_back(' ');
    first = false;
    a.AppendTo(line);
  }
  return line;
}

}  // namespace

std::string FormatLogLine(std::initializer_list<LogArg> args) {
  return text::Inert(joinArgs(args));
}

void DebugLog(std::initializer_list<LogArg> args) {
  if (!DebugMode()) return;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line += joinArgs(args);
  line.push_back('\n');
  // Values of the document are in the line: its controls are escaped, and
  // under GitHub Actions a line of it that reads as a workflow command is
  // fenced here, on standard error itself. Standard error reaches the job's
  // log through a pipe of its own, so a fence on standard output would not
  // say where these lines land; each such debug line carries its own fence,
  // in the same write.
  // One write per line, so concurrent lines never interleave; a full
  // non-blocking pipe is waited for. Nowhere is left to report a failure.
  (void)WriteAll(STDERR_FILENO, text::ForLog(line));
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

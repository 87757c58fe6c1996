// The debug switch and the debug log: one line on standard error with a local
// "YYYY/MM/DD HH:MM:SS " prefix, the values joined by single spaces, printed
// as text::ForLog prints it (controls escaped, fenced under GitHub Actions
// when a line reads as a workflow command). Nothing is formatted while debug
// mode is off.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "types/error.h"

namespace planwarden::types {

bool DebugMode();
void SetDebugMode(bool on);

// One piece of a debug line: a text, printed unchanged, or an object of any
// type with an AppendPrinted(std::string&, const T&) found beside it (a
// template value: value/print.h), printed by that only when the line is
// written. So this module needs nothing of the modules whose objects it logs.
class LogArg {
 public:
  LogArg(std::string_view s) : text_(s) {}    // NOLINT: implicit on purpose
  LogArg(const char* s) : text_(s) {}         // NOLINT
  LogArg(const std::string& s) : text_(s) {}  // NOLINT
  template <class T>
  requires requires(std::string& out, const T& v) { AppendPrinted(out, v); }
  LogArg(const T& v)  // NOLINT
      : object_(&v), append_([](std::string& out, const void* p) {
          AppendPrinted(out, *static_cast<const T*>(p));
        }) {}
  void AppendTo(std::string& out) const;

 private:
  std::string_view text_;
  // The object lives as long as the line's argument list, the statement
  // that calls DebugLog.
  const void* object_ = nullptr;
  void (*append_)(std::string&, const void*) = nullptr;
};

void DebugLog(std::initializer_list<LogArg> args);

// "Error cause:" and err's full text, its line breaks escaped so that the
// whole chain stays on one line: the last debug line of a failed run.
void DebugLogCause(const Error& err);

// The line DebugLog would write (prefix and fence excluded), for tests.
std::string FormatLogLine(std::initializer_list<LogArg> args);

}  // namespace planwarden::types

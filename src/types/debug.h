// The debug switch and the debug log: one line on standard error with a local
// "YYYY/MM/DD HH:MM:SS " prefix, the values joined by single spaces. Nothing
// is formatted while debug mode is off.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "value/value.h"

namespace planwarden::types {

bool DebugMode();
void SetDebugMode(bool on);

// One value of a debug line: a text, printed unchanged, or a value, printed
// in its template form.
class LogArg {
 public:
  LogArg(std::string_view s) : text_(s), is_text_(true) {}       // NOLINT: implicit on purpose
  LogArg(const char* s) : text_(s), is_text_(true) {}            // NOLINT
  LogArg(const std::string& s) : text_(s), is_text_(true) {}     // NOLINT
  LogArg(value::Value v) : value_(v), is_text_(false) {}         // NOLINT
  void AppendTo(std::string& out) const;

 private:
  std::string_view text_;
  value::Value value_;
  bool is_text_;
};

void DebugLog(std::initializer_list<LogArg> args);

// The line DebugLog would write (prefix excluded), for tests.
std::string FormatLogLine(std::initializer_list<LogArg> args);

}  // namespace planwarden::types

// Type names, the literal form, print and println.
#include "value/print.h"

#include <cstdint>

#include "fmt/fmt.h"
#include "fmt/formatter.h"

namespace planwarden::fmt {

using value::Kind;
using value::Value;

// Both nil kinds share the name "<nil>"; the final return covers a `Kind` value outside the listed
// enumerators.
std::string_view TypeName(Kind k) {
  switch (k) {
    case Kind::kText:
      return "string";
    case Kind::kNumber:
      return "float64";
    case Kind::kInteger:
      return "int";
    case Kind::kBool:
      return "bool";
    case Kind::kList:
      return "[]interface {}";
    case Kind::kObject:
      return "map[string]interface {}";
    case Kind::kTextList:
      return "[]string";
    case Kind::kNothing:
    case Kind::kNoValue:
      return "<nil>";
  }
  return "<nil>";
}

// The cap is derived from `out`'s current size and `limit`. The result is false only when the
// formatter refused output, in which case `out` is cut short.
bool AppendDebug(std::string& out, Value v, size_t limit) {
  Formatter f(out, value::CapAfter(out, limit));
  f.flags.sharp_v = true;
  f.printArg(v, 'v');
  return !f.exceeded();
}

std::string Debug(Value v) {
  std::string out;
  (void)AppendDebug(out, v, SIZE_MAX);
  return out;
}

namespace {

// The printed forms of `args`, each preceded by a space where `spaced` says.
template <typename Spaced>
bool appendJoined(std::string& out, std::span<const Value> args, size_t limit, Spaced spaced) {
  // The cap is taken once, so `limit` bounds the whole joined output. Each argument only gets the
  // room still left, `cap - out.size()`.
  const size_t cap = value::CapAfter(out, limit);
  for (size_t i = 0; i < args.size(); ++i) {
    if (spaced(i)) {
      // A separator that does not fit ends the work with false.
      if (out.size() == cap) return false;
      out += ' ';
    }
    if (!value::AppendPrinted(out, args[i], cap - out.size())) return false;
  }
  return true;
}

}  // namespace

bool AppendPrint(std::string& out, std::span<const Value> args, size_t limit) {
  // A space goes in only between two neighbours that are both non-text. For (1, 2, "a", 3), only 1
  // and 2 are separated.
  return appendJoined(out, args, limit, [args](size_t i) {
    return i > 0 && !args[i].is(Kind::kText) && !args[i - 1].is(Kind::kText);
  });
}

std::string Print(std::span<const Value> args) {
  std::string out;
  (void)AppendPrint(out, args, SIZE_MAX);
  return out;
}

// The newline is checked against the same cap as the arguments. If it does not fit, the result is
// false and `out` keeps the arguments without the newline.
bool AppendPrintln(std::string& out, std::span<const Value> args, size_t limit) {
  const size_t cap = value::CapAfter(out, limit);
  if (!appendJoined(out, args, limit, [](size_t i) { return i > 0; })) return false;
  if (out.size() == cap) return false;
  out += '\n';
  return true;
}

std::string Println(std::span<const Value> args) {
  std::string out;
  (void)AppendPrintln(out, args, SIZE_MAX);
  return out;
}

}  // namespace planwarden::fmt

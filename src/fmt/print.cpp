// Type names, the literal form, print and println.
#include "value/print.h"

#include "fmt/fmt.h"
#include "fmt/formatter.h"

namespace planwarden::fmt {

using value::Kind;
using value::Value;

std::string_view TypeName(Value v) {
  switch (v.kind()) {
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

void AppendDebug(std::string& out, Value v) {
  Formatter f(out);
  f.flags.sharp_v = true;
  f.printArg(v, 'v');
}

std::string Debug(Value v) {
  std::string out;
  AppendDebug(out, v);
  return out;
}

void AppendPrint(std::string& out, std::span<const Value> args) {
  bool prev_text = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool is_text = args[i].is(Kind::kText);
    if (i > 0 && !is_text && !prev_text) out += ' ';
    value::AppendPrinted(out, args[i]);
    prev_text = is_text;
  }
}

std::string Print(std::span<const Value> args) {
  std::string out;
  AppendPrint(out, args);
  return out;
}

void AppendPrintln(std::string& out, std::span<const Value> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    value::AppendPrinted(out, args[i]);
  }
  out += '\n';
}

std::string Println(std::span<const Value> args) {
  std::string out;
  AppendPrintln(out, args);
  return out;
}

}  // namespace planwarden::fmt

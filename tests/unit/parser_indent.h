// A JSON text laid out as `jq .` lays plans out: a line for each entry,
// two spaces of indentation for each level (eight levels at most, so that
// deep documents stay small), ": " after keys. Strings are copied as they
// are. Only white space is added, between tokens, so any text, JSON or not,
// reads exactly as before: the same tree, or the same error.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace planwarden::parser {

inline std::string IndentJson(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  size_t depth = 0;
  bool in_string = false, escaped = false;
  auto newline = [&] {
    out += '\n';
    out.append(2 * std::min<size_t>(depth, 8), ' ');
  };
  for (char c : s) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '}' || c == ']') {
      depth -= depth > 0;
      newline();
    }
    out += c;
    if (c == '"') in_string = true;
    if (c == ':') out += ' ';
    if (c == '{' || c == '[') ++depth;
    if (c == '{' || c == '[' || c == ',') newline();
  }
  return out;
}

}  // namespace planwarden::parser

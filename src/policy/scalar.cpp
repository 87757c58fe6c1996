/*
 * Recognises and rewrites YAML scalars for the policy readers. classifyTag maps a libyaml tag onto
 * ScalarTag by stripping the standard "tag:yaml.org,2002:" prefix. resolvePlain runs the null,
 * bool, int and float recognisers in turn and falls back to a string, and fitsTag checks a tagged
 * scalar's text against those same recognisers. canonicalText then rewrites text already known to
 * fit a type: bools to lower case, integers through a 64-bit accumulator to decimal, and floats
 * through fast_float and text::FormatNumber. Every function is a pure function of its arguments
 * and shares no state.
 */
#include "policy/scalar.h"

#include <fast_float/fast_float.h>

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "text/number.h"
#include "text/quote.h"

namespace planwarden::policy {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

struct TagName {
  std::string_view name;
  ScalarTag tag;
};

constexpr std::array<TagName, 6> kTags = {{
    {"str", ScalarTag::kStr},
    {"null", ScalarTag::kNull},
    {"bool", ScalarTag::kBool},
    {"int", ScalarTag::kInt},
    {"float", ScalarTag::kFloat},
    {"merge", ScalarTag::kMerge},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty digits are no number, so "0x" or a lone "-" fail. hexValue also accepts letters, so the
// base check is what rejects 'a' in base 10 or '8' in base 8.
bool allDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int v = hexValue(c);
    if (v < 0 || v >= base) return false;
  }
  return true;
}

bool isBoolText(std::string_view s) {
  return s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE";
}

// An integer: decimal with an optional sign, or 0o octal, or 0x hexadecimal.
// Sets base and the digits (without sign and prefix).
bool splitInt(std::string_view s, bool& negative, int& base, std::string_view& digits) {
  negative = false;
  base = 10;
  // The prefix form takes no sign and needs a digit after the prefix: "0x1F" gives base 16 and
  // digits "1F", while "-0x1F" goes down the decimal path and fails on 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    base = s[1] == 'o' ? 8 : 16;
    digits = s.substr(2);
    return allDigits(digits, base);
  }
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  digits = s;
  return allDigits(digits, 10);
}

bool isIntText(std::string_view s) {
  bool negative;
  int base;
  std::string_view digits;
  return splitInt(s, negative, base, digits);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isDecimalFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  bool int_digits = i > int_start;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t frac_start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // A dot needs a digit on at least one side: "5." and ".5" pass, a lone "." fails.
    if (!int_digits && i == frac_start) return false;
  } else if (!int_digits) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // An exponent marker must be followed by digits, so "1e" and "1e+" fail.
    if (i == exp_start) return false;
  }
  // Leftover text such as "1.2.3" rejects the whole string.
  return i == s.size();
}

// The .inf / .nan forms: +1 or -1 for an infinity, 0 for not-a-number.
std::optional<int> specialFloat(std::string_view s) {
  int sign = 1;
  // A signed form can only be an infinity: "-.inf" gives -1, while "-.nan" gives nullopt.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
    if (s == ".inf" || s == ".Inf" || s == ".INF") return sign;
    return std::nullopt;
  }
  if (s == ".inf" || s == ".Inf" || s == ".INF") return 1;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return 0;
  return std::nullopt;
}

bool isFloatText(std::string_view s) { return isDecimalFloat(s) || specialFloat(s).has_value(); }

std::string canonicalInt(std::string_view s) {
  bool negative;
  int base;
  std::string_view digits;
  splitInt(s, negative, base, digits);
  uint64_t v = 0;
  for (char c : digits) {
    auto d = static_cast<uint64_t>(hexValue(c));
    // This check keeps v * base + d within 2^64-1 before the step is taken, so the accumulator
    // never wraps.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / static_cast<uint64_t>(base)) {
      return std::string(s);  // beyond 64 bits: kept as written
    }
    v = v * static_cast<uint64_t>(base) + d;
  }
  // Zero takes no sign, so "-0" becomes "0".
  if (!negative || v == 0) return std::to_string(v);
  // The negative range reaches 2^63, one past int64's maximum: "-9223372036854775808" is still
  // printed in decimal, but one lower is kept as written.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::string(s);
  std::string out = "-";
  out += std::to_string(v);
  return out;
}

std::string canonicalFloat(std::string_view s) {
  if (auto special = specialFloat(s)) {
    if (*special == 0) return text::FormatNumber(std::numeric_limits<double>::quiet_NaN());
    return text::FormatNumber(*special * std::numeric_limits<double>::infinity());
  }
  // A !!float tag also accepts the integer forms, so "0x10" can reach this point and is summed in
  // a double, giving 16.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    double base = s[1] == 'o' ? 8 : 16, v = 0;
    for (char c : s.substr(2)) v = v * base + hexValue(c);
    return text::FormatNumber(v);
  }
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  double v = 0;
  // Overflow gives an infinity and underflow zero, as the value itself would.
  fast_float::from_chars(s.data(), s.data() + s.size(), v);
  return text::FormatNumber(negative ? -v : v);
}

}  // namespace

// Only the exact text "!" is non-specific. A tag outside the prefix, or a standard name missing
// from kTags, gives kOther.
ScalarTag classifyTag(const char* tag) {
  if (tag == nullptr) return ScalarTag::kNone;
  std::string_view t(tag);
  if (t == "!") return ScalarTag::kNonSpecific;
  if (t.starts_with(kTagPrefix)) {
    t.remove_prefix(kTagPrefix.size());
    for (const TagName& n : kTags) {
      if (n.name == t) return n.tag;
    }
  }
  return ScalarTag::kOther;
}

bool isNullText(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// The order matters: "" and "~" are null before anything else, and "12" is taken as kInt before
// isFloatText, which would also accept it.
CoreType resolvePlain(std::string_view s) {
  if (isNullText(s)) return CoreType::kNull;
  if (isBoolText(s)) return CoreType::kBool;
  if (isIntText(s)) return CoreType::kInt;
  if (isFloatText(s)) return CoreType::kFloat;
  return CoreType::kStr;
}

CoreType tagType(ScalarTag t) {
  switch (t) {
    case ScalarTag::kNull:
      return CoreType::kNull;
    case ScalarTag::kBool:
      return CoreType::kBool;
    case ScalarTag::kInt:
      return CoreType::kInt;
    case ScalarTag::kFloat:
      return CoreType::kFloat;
    default:
      return CoreType::kStr;
  }
}

bool fitsTag(ScalarTag t, std::string_view s) {
  switch (t) {
    case ScalarTag::kNull:
      return isNullText(s);
    case ScalarTag::kBool:
      return isBoolText(s);
    case ScalarTag::kInt:
      return isIntText(s);
    case ScalarTag::kFloat:
      // Because integer forms are accepted here, "0x1F" tagged !!float fits even though
      // isDecimalFloat rejects the prefix.
      return isIntText(s) || isFloatText(s);
    default:
      return true;
  }
}

std::string canonicalText(CoreType t, std::string_view s) {
  switch (t) {
    case CoreType::kNull:
      return std::string();
    case CoreType::kBool:
      // s must fit kBool, and every true form starts with t or T, so reading the first letter is
      // enough.
      return s[0] == 't' || s[0] == 'T' ? "true" : "false";
    case CoreType::kInt:
      return canonicalInt(s);
    case CoreType::kFloat:
      return canonicalFloat(s);
    case CoreType::kStr:
      break;
  }
  return std::string(s);
}

// Any tag other than null, bool or int is named !!float.
std::string misfitText(ScalarTag t, std::string_view s) {
  std::string_view name = t == ScalarTag::kNull   ? "!!null"
                          : t == ScalarTag::kBool ? "!!bool"
                          : t == ScalarTag::kInt  ? "!!int"
                                                  : "!!float";
  return text::Quote(s) + " is not a valid " + std::string(name);
}

}  // namespace planwarden::policy

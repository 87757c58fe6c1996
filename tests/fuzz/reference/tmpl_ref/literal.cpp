// Reference copy (see tests/fuzz/reference/README.md): do not change.
#include "tmpl_ref/literal.h"

#include <fast_float/fast_float.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "text/quote.h"
#include "text/utf8.h"
#include "tmpl_ref/strcat.h"

namespace planwarden::tmpl_ref {
namespace {

// Sets bit 0x20 ('x' - 'X'), which turns an ASCII capital into its lower-case letter and leaves
// lower-case letters and digits as they are; other characters may change, so callers use it only
// inside letter tests.
char lower(char c) { return static_cast<char>(c | ('x' - 'X')); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Underscores may stand only between digits, or between a base prefix and a
// digit.
bool underscoreOK(std::string_view s) {
  // saw holds the class of the last character seen: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore, '!' for anything else. For example, "1__2" fails at the second
  // '_', "0x_1" passes because the prefix sets saw to '0', and "1_" fails at the end.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && isHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // A non-digit right after an underscore, as in "1_.5", is rejected.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// kSyntax is for malformed text; kRange is for well-formed text whose value does not fit.
enum class Conv { kOk, kSyntax, kRange };

// Unsigned integer with base prefix rules: 0x, 0o, 0b, or a leading 0 for
// octal; underscores allowed as separators.
Conv parseUint(std::string_view s, uint64_t* out) {
  if (s.empty()) return Conv::kSyntax;
  std::string_view s0 = s;
  unsigned base = 10;
  // A leading 0 chooses the base. Because of the size >= 3 test, "0x" on its own falls to octal,
  // where 'x' (digit value 33) then fails the d >= base test.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  // n >= cutoff means that n * base would pass UINT64_MAX. In base 10 the cutoff is
  // 1844674407370955162, so n = 1844674407370955161 may still be multiplied; adding a digit above
  // 5 would then wrap, which the n1 < n test catches.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (isDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return Conv::kSyntax;
    }
    if (d >= base) return Conv::kSyntax;
    if (n >= cutoff) return Conv::kRange;
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) return Conv::kRange;
    n = n1;
  }
  // Underscore placement is checked once, after the digits parse, on the whole text with its
  // prefix.
  if (underscores && !underscoreOK(s0)) return Conv::kSyntax;
  *out = n;
  return Conv::kOk;
}

Conv parseInt(std::string_view s, int64_t* out) {
  if (s.empty()) return Conv::kSyntax;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un = 0;
  Conv c = parseUint(s, &un);
  if (c != Conv::kOk) return c;
  // 2^63 is accepted only with a minus sign, and the unsigned negation 0 - un gives INT64_MIN.
  const uint64_t cutoff = uint64_t{1} << 63;
  if (!neg && un >= cutoff) return Conv::kRange;
  if (neg && un > cutoff) return Conv::kRange;
  *out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return Conv::kOk;
}

// Checks the syntax of a decimal or hexadecimal floating-point text (the
// whole text must match) and leaves the digits without underscores in
// `clean`.
bool floatSyntax(std::string_view s, std::string* clean, bool* hex) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  *hex = i + 2 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x';
  if (*hex) i += 2;
  bool underscores = false, sawdot = false, sawdigits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      // A second dot ends the mantissa, and the i != size test below then rejects the text.
      if (sawdot) break;
      sawdot = true;
    } else if (isDigit(c) || (*hex && isHexDigit(c))) {
      sawdigits = true;
    } else {
      break;
    }
  }
  if (!sawdigits) return false;
  char exp_char = *hex ? 'p' : 'e';
  // A hexadecimal mantissa must take a 'p' exponent: "0x1p-2" passes and "0x1.8" fails.
  if (i < s.size() && lower(s[i]) == exp_char) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return false;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (*hex) {
    return false;  // a hexadecimal mantissa needs an exponent
  }
  if (i != s.size()) return false;
  if (underscores && !underscoreOK(s)) return false;
  // clean keeps the sign and drops only the underscores, so "-1_0.5" becomes "-10.5".
  clean->clear();
  for (char c : s) {
    if (c != '_') clean->push_back(c);
  }
  return true;
}

// Correctly rounded; an overflow to infinity is a range error.
Conv parseFloat(std::string_view s, double* out) {
  std::string clean;
  bool hex;
  if (!floatSyntax(s, &clean, &hex)) return Conv::kSyntax;
  double d = 0;
  if (hex) {
    // For decimal text, the sign is removed before fast_float::from_chars is called and applied to
    // the result afterwards.
    d = std::strtod(clean.c_str(), nullptr);  // exact for hexadecimal forms
  } else {
    const char* first = clean.data();
    const char* last = first + clean.size();
    bool neg = *first == '-';
    if (*first == '+' || *first == '-') ++first;
    fast_float::from_chars(first, last, d);
    if (neg) d = -d;
  }
  // An overflow to infinity, such as "1e400", is a range error; an underflow to zero still
  // succeeds.
  if (std::isinf(d)) return Conv::kRange;
  *out = d;
  return Conv::kOk;
}

// Builds messages such as strconv.ParseFloat: parsing followed by the text passed through
// text::Quote, then the reason.
std::string numError(std::string_view func, std::string_view num, Conv c) {
  return Cat({"strconv.", func, ": parsing ", text::Quote(num), ": ",
              c == Conv::kRange ? "value out of range" : "invalid syntax"});
}

// The bounds are -2^63 (included) and 2^63 (excluded). Both are exact doubles, so the casts in
// realForms stay in range.
bool inInt64(double f) { return f >= -9223372036854775808.0 && f < 9223372036854775808.0; }
bool inUint64(double f) { return f >= 0 && f < 18446744073709551616.0; }

// The integer and float views of a real value, as for "5.0".
void realForms(double f, NumberValue* n) {
  n->is_float = true;
  n->float_value = f;
  // The !is_int and !is_uint tests keep forms that were set earlier. Only whole values get integer
  // views: 5.0 gives 5, while 5.5 gives none.
  if (!n->is_int && inInt64(f) && std::trunc(f) == f) {
    n->is_int = true;
    n->int_value = static_cast<int64_t>(f);
  }
  if (!n->is_uint && inUint64(f) && std::trunc(f) == f) {
    n->is_uint = true;
    n->uint_value = static_cast<uint64_t>(f);
  }
}

void simplifyComplex(NumberValue* n) {
  // A complex value with a zero imaginary part is real as well; for example, 1+0i also gets float
  // 1 and int 1.
  n->is_float = n->imag == 0;
  if (n->is_float) realForms(n->real, n);
}

// One real part of a complex constant, scanned loosely like a float.
std::string_view floatToken(std::string_view s, size_t* i) {
  // Consumes greedily and does not validate: sign, optional 0x prefix, digits, fraction, exponent.
  // parseFloat later judges the token.
  size_t start = *i;
  auto accept = [&](std::string_view set) {
    if (*i < s.size() && set.find(s[*i]) != std::string_view::npos) return ++*i, true;
    return false;
  };
  accept("+-");
  std::string_view digits = "0123456789_", exp = "eEpP";
  if (accept("0") && accept("xX")) digits = "0123456789aAbBcCdDeEfF_", exp = "pP";
  while (accept(digits)) {
  }
  if (accept(".")) {
    while (accept(digits)) {
    }
  }
  if (accept(exp)) {
    accept("+-");
    while (accept("0123456789_")) {
    }
  }
  return s.substr(start, *i - start);
}

std::optional<std::string> complexFloat(std::string_view str, double* out) {
  bool has_x = str.find_first_of("xX") != std::string_view::npos;
  size_t p = str.find('p');
  // Applies only when there is no x or X. The text is split at 'p': "1.5p3" gives f = 1.5 and m =
  // 3, so the result is ldexp(1.5, 3) = 12. The exponent must fit in 32 bits.
  if (p != std::string_view::npos && !has_x) {
    // A decimal mantissa with a binary exponent.
    double f;
    Conv c = parseFloat(str.substr(0, p), &f);
    if (c != Conv::kOk) return numError("ParseFloat", str, c);
    int64_t m;
    Conv cm = parseInt(str.substr(p + 1), &m);
    if (cm != Conv::kOk || m < INT32_MIN || m > INT32_MAX) return numError("Atoi", str, cm);
    *out = std::ldexp(f, static_cast<int>(m));
    return std::nullopt;
  }
  Conv c = parseFloat(str, out);
  if (c != Conv::kOk) return numError("ParseFloat", str, c);
  return std::nullopt;
}

std::optional<std::string> convertComplex(std::string_view text, NumberValue* n) {
  static const std::string kComplexError = "syntax error scanning complex number";
  // Trace of "(1+2i)": parens skips the "(", re is "1", sign is at the '+', im is "2", then the
  // 'i' and the ')' are checked, and the imaginary part is converted from "+2".
  size_t i = 0;
  bool parens = !text.empty() && text[0] == '(';
  if (parens) ++i;
  std::string_view re = floatToken(text, &i);
  if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return kComplexError;
  size_t sign = i++;
  std::string_view im = floatToken(text, &i);
  if (i >= text.size() || text[i] != 'i') return kComplexError;
  ++i;
  if (parens && (i >= text.size() || text[i] != ')')) return kComplexError;
  // The sign is kept with the imaginary digits, so "1-2i" gives imag = -2.
  std::string imag_text = Cat({text.substr(sign, 1), im});
  if (auto err = complexFloat(re, &n->real)) return err;
  if (auto err = complexFloat(imag_text, &n->imag)) return err;
  n->is_complex = true;
  simplifyComplex(n);
  return std::nullopt;
}

struct UnquotedChar {
  char32_t rune = 0;
  bool multibyte = false;
  bool ok = false;
};

// One character or escape at the front of s, inside quotes `quote`.
UnquotedChar unquoteChar(std::string_view* s, char quote) {
  UnquotedChar u;
  std::string_view in = *s;
  if (in.empty()) return u;
  unsigned char c = static_cast<unsigned char>(in[0]);
  // An unescaped closing quote of a ' or " literal is not a character: ok stays false and s does
  // not move.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return u;
  // Bytes of 0x80 and above are decoded as one UTF-8 rune and marked multibyte, so Unquote encodes
  // them again as UTF-8.
  if (c >= 0x80) {
    text::DecodedRune d = text::DecodeRune(in, 0);
    s->remove_prefix(d.width);
    return {d.rune, true, true};
  }
  if (c != '\\') {
    s->remove_prefix(1);
    return {c, false, true};
  }
  if (in.size() <= 1) return u;
  char e = in[1];
  in.remove_prefix(2);
  // The table holds pairs: an escape letter at an even index, followed by the character it stands
  // for. The k % 2 == 0 test keeps a match on an odd-index entry from counting. For example, "\n"
  // yields the character stored after 'n'.
  static constexpr std::string_view kSimple = "a\ab\bf\fn\nr\rt\tv\v\\\\";
  size_t k = kSimple.find(e);
  if (k != std::string_view::npos && k % 2 == 0) {
    u.rune = static_cast<unsigned char>(kSimple[k + 1]);
  } else if (e == 'x' || e == 'u' || e == 'U') {
    size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
    if (in.size() < n) return u;
    char32_t v = 0;
    for (size_t j = 0; j < n; ++j) {
      if (!isHexDigit(in[j])) return u;
      v = v << 4 | static_cast<char32_t>(isDigit(in[j]) ? in[j] - '0' : lower(in[j]) - 'a' + 10);
    }
    in.remove_prefix(n);
    if (e != 'x') {
      if (!text::IsValidRune(v)) return u;
      u.multibyte = true;
    }
    u.rune = v;
  } else if (e >= '0' && e <= '7') {
    char32_t v = static_cast<char32_t>(e - '0');
    if (in.size() < 2) return u;
    for (size_t j = 0; j < 2; ++j) {
      if (in[j] < '0' || in[j] > '7') return u;
      v = v << 3 | static_cast<char32_t>(in[j] - '0');
    }
    in.remove_prefix(2);
    if (v > 255) return u;
    u.rune = v;
  } else if (e == '\'' || e == '"') {
    if (e != quote) return u;
    u.rune = static_cast<char32_t>(e);
  } else {
    return u;
  }
  // s moves past the escape only when the escape succeeds.
  u.ok = true;
  *s = in;
  return u;
}

std::optional<std::string> convertChar(std::string_view text, NumberValue* n) {
  // text begins with the opening quote. After one character, the rest must be exactly the closing
  // quote, so 'ab' is malformed.
  std::string_view rest = text.substr(1);
  UnquotedChar u = unquoteChar(&rest, '\'');
  if (!u.ok) return std::string("invalid syntax");
  if (rest != "'") return Cat({"malformed character constant: ", text});
  // A character constant is a whole number, so all three forms hold; for example, 'a' gives 97 in
  // each.
  n->is_int = n->is_uint = n->is_float = true;
  n->int_value = u.rune;
  n->uint_value = u.rune;
  n->float_value = u.rune;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ConvertNumber(std::string_view text, NumberForm form, NumberValue* n) {
  *n = NumberValue{};
  if (form == NumberForm::kChar) return convertChar(text, n);
  if (form == NumberForm::kComplex) return convertComplex(text, n);
  // A float followed by a trailing 'i', such as "2i", is a pure imaginary constant. If the part
  // before the 'i' does not parse, the text falls through to the integer and float conversions.
  if (!text.empty() && text.back() == 'i') {
    double f;
    if (parseFloat(text.substr(0, text.size() - 1), &f) == Conv::kOk) {
      n->is_complex = true;
      n->real = 0;
      n->imag = f;
      simplifyComplex(n);
      return std::nullopt;
    }
  }
  uint64_t u = 0;
  // Both the unsigned and the signed parse are tried: "-5" is int only, "18446744073709551615" is
  // uint only, and "7" is both.
  if (parseUint(text, &u) == Conv::kOk) {
    n->is_uint = true;
    n->uint_value = u;
  }
  int64_t i;
  if (parseInt(text, &i) == Conv::kOk) {
    n->is_int = true;
    n->int_value = i;
    // parseUint rejects a sign, so without this step "-0" would have no uint form.
    if (i == 0) {  // "-0"
      n->is_uint = true;
      n->uint_value = 0;
    }
  }
  // The float view comes from the signed value when there is one, and otherwise from the unsigned
  // value.
  if (n->is_int) {
    n->is_float = true;
    n->float_value = static_cast<double>(n->int_value);
  } else if (n->is_uint) {
    n->is_float = true;
    n->float_value = static_cast<double>(n->uint_value);
  } else {
    double f;
    if (parseFloat(text, &f) == Conv::kOk) {
      // A float that looks like an integer is one too large to hold.
      if (text.find_first_of(".eEpP") == std::string_view::npos) {
        return Cat({"integer overflow: ", text::Quote(text)});
      }
      realForms(f, n);
    }
  }
  if (!n->is_int && !n->is_uint && !n->is_float)
    return Cat({"illegal number syntax: ", text::Quote(text)});
  return std::nullopt;
}

bool Unquote(std::string_view quoted, std::string* out) {
  out->clear();
  // Both ends must be the same quote character, so a text that opens with ` and closes with " is
  // rejected.
  if (quoted.size() < 2 || quoted.back() != quoted.front()) return false;
  if (quoted.front() == '`') {
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    // A raw literal body may not contain a backquote; carriage returns are dropped and everything
    // else is copied as it is.
    if (body.find('`') != std::string_view::npos) return false;
    for (char c : body) {
      if (c != '\r') out->push_back(c);
    }
    return true;
  }
  if (quoted.front() != '"') return false;
  std::string_view in = quoted.substr(1);
  // Each step unquotes one character or escape. A raw newline inside a double-quoted literal
  // rejects it.
  while (!in.empty() && in[0] != '"') {
    if (in[0] == '\n') return false;
    UnquotedChar u = unquoteChar(&in, '"');
    if (!u.ok) return false;
    if (u.rune < 0x80 || !u.multibyte) {
      out->push_back(static_cast<char>(u.rune));
    } else {
      text::AppendRune(*out, u.rune);
    }
  }
  // The loop stops at the first unescaped '"', which must be the last character; "a"b" fails this
  // test.
  return in == "\"";
}

bool UntypedIsNumber(std::string_view text, const NumberValue& n) {
  // Text starting with 0x and having no p is a hexadecimal integer, even when its digits include e
  // or E, as in "0x1E".
  bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                 text.find_first_of("pP") == std::string_view::npos;
  bool rune = !text.empty() && text[0] == '\'';
  // For example, "1e3" and "5.0" give numbers, while "7" and 'a' stay integers.
  return n.is_float && !hex_int && !rune && text.find_first_of(".eEpP") != std::string_view::npos;
}

}  // namespace planwarden::tmpl_ref

/*
 * Builds Go-style quoted forms of text and runes. AppendQuoted decodes UTF-8 rune by rune, writes
 * each invalid byte as \xHH, and hands every decoded rune to AppendEscapedRune, which QuoteRune
 * also uses with a single quote. QuoteRuneHashU gives the U+ notation.
 */
#include "text/quote.h"

#include "text/unicode.h"
#include "text/utf8.h"

namespace planwarden::text {

static constexpr char kLowerHex[] = "0123456789abcdef";
static constexpr char kUpperHex[] = "0123456789ABCDEF";

static void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    AppendRune(out, r);
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(kLowerHex[(r >> 4) & 0xF]);
    out.push_back(kLowerHex[r & 0xF]);
    return;
  }
  // A value outside Unicode or a surrogate is written as the escape of kRuneError.
  if (!IsValidRune(r)) r = kRuneError;
  if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
  }
}

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = DecodeRune(s, i);
    // Only a one-byte decode error is an invalid byte; a valid encoding of kRuneError itself goes
    // through the rune path.
    if (r.rune == kRuneError && r.width == 1) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kLowerHex[b >> 4]);
      out.push_back(kLowerHex[b & 0xF]);
    } else {
      AppendEscapedRune(out, r.rune, '"');
    }
    i += r.width;
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuoted(out, s);
  return out;
}

std::string QuoteRune(char32_t r) {
  if (!IsValidRune(r)) r = kRuneError;
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out.push_back('\'');
  return out;
}

// Digits are built from the low end, so 0 gives no digits and is padded to "0000". 0x41 gives
// "U+0041 'A'" and 0x1F600 gives five digits.
std::string QuoteRuneHashU(char32_t r) {
  std::string out = "U+";
  std::string hex;
  for (char32_t v = r; v != 0; v >>= 4) hex.insert(hex.begin(), kUpperHex[v & 0xF]);
  while (hex.size() < 4) hex.insert(hex.begin(), '0');
  out += hex;
  // The kMaxRune check keeps out-of-range values from reaching IsPrint and AppendRune.
  if (r <= kMaxRune && IsPrint(r)) {
    out += " '";
    AppendRune(out, r);
    out.push_back('\'');
  }
  return out;
}

}  // namespace planwarden::text

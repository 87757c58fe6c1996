/*
 * Classifies runes and maps their case, using inline ASCII paths and utf8proc for the rest. Text
 * operations decode UTF-8 with DecodeRune and DecodeLastRune and re-encode with AppendRune.
 */
#include "text/unicode.h"

#include <utf8proc.h>

#include "text/utf8.h"

namespace planwarden::text {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Values beyond kMaxRune are treated as unassigned (Cn), so they are neither letters, digits nor
// printable.
static utf8proc_category_t Category(char32_t r) {
  if (r > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r));
}

bool IsLetter(char32_t r) {
  // OR-ing 0x20 folds 'A'..'Z' onto 'a'..'z'. '@' (0x40) becomes 0x60, which is outside the range,
  // so it is not a letter.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  switch (Category(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return Category(r) == UTF8PROC_CATEGORY_ND;
}

bool IsPrint(char32_t r) {
  if (r == ' ') return true;
  if (r < 0x80) return r > ' ' && r < 0x7F;
  switch (Category(r)) {
    // Zs is excluded, so of all space separators only the ASCII space is printable; U+00A0 is not.
    case UTF8PROC_CATEGORY_CN: case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS: case UTF8PROC_CATEGORY_CO: case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  if (r > kMaxRune) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToUpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  // U+00DF has no simple upper-case mapping; utf8proc answers U+1E9E.
  if (r > kMaxRune || r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    DecodedRune r = DecodeRune(s, start);
    if (!IsSpace(r.rune)) break;
    start += r.width;
  }
  size_t end = s.size();
  // Trimming from the end stops at start, so an all-space text gives an empty view.
  while (end > start) {
    DecodedRune r = DecodeLastRune(s, end);
    if (!IsSpace(r.rune)) break;
    end -= r.width;
  }
  return s.substr(start, end - start);
}

static bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

template <typename MapRune>
static std::string MapRunes(std::string_view s, MapRune map) {
  std::string out;
  out.reserve(s.size());
  // In the ASCII path every mapped value stays below 0x80, so the cast back to char is lossless.
  if (IsAscii(s)) {
    for (char c : s) out.push_back(static_cast<char>(map(static_cast<unsigned char>(c))));
    return out;
  }
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = DecodeRune(s, i);
    // An invalid byte decodes to kRuneError with width 1 and is written as that rune's encoding.
    AppendRune(out, map(r.rune));
    i += r.width;
  }
  return out;
}

std::string ToLower(std::string_view s) { return MapRunes(s, ToLowerRune); }
std::string ToUpper(std::string_view s) { return MapRunes(s, ToUpperRune); }

std::string ToLowerFull(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = DecodeRune(s, i);
    if (r.rune == 0x130) {
      out += "i\xCC\x87";  // U+0069 U+0307
    } else if (r.rune == kRuneError && r.width == 1) {
      out.push_back(s[i]);  // keep bytes that are not UTF-8 as they are
    } else {
      AppendRune(out, ToLowerRune(r.rune));
    }
    i += r.width;
  }
  return out;
}

}  // namespace planwarden::text

/*
 * Decodes and encodes UTF-8 strictly: overlong forms, surrogates and values above U+10FFFF are
 * rejected. Every failure yields kRuneError with width 1, so callers can step past one bad byte
 * and tell it apart from a real rune.
 */
#include "text/utf8.h"

namespace planwarden::text {

DecodedRune DecodeRune(std::string_view s, size_t i) {
  // Width 0 at or past the end lets callers tell end-of-input from a bad byte.
  if (i >= s.size()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const size_t n = s.size() - i;
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  // C0 and C1 would encode ASCII in two bytes (overlong), so a two-byte lead must be C2..DF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (n < 2) return {kRuneError, 1};
    unsigned char b1 = p[1];
    // E0 needs a second byte of A0..BF to avoid overlong forms; ED allows only 80..9F, which keeps
    // out surrogates D800..DFFF.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !cont(2)) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (p[2] & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (n < 2) return {kRuneError, 1};
    unsigned char b1 = p[1];
    // F0 needs 90..BF against overlong forms; F4 allows only 80..8F, which caps values at
    // U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !cont(2) || !cont(3)) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) |
                                  ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
            4};
  }
  // Stray continuation bytes, C0, C1 and F5..FF all land here.
  return {kRuneError, 1};
}

DecodedRune DecodeLastRune(std::string_view s, size_t end) {
  if (end == 0 || end > s.size()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // Moves back over up to three continuation bytes, then decodes forward from there and accepts
  // the result only if it ends exactly at end. For "é" (C3 A9) with end 2, start moves to 0, the
  // decode has width 2, and it is accepted. A lone A9 gives an error of width 1.
  if (p[end - 1] < 0x80) return {p[end - 1], 1};
  // Back up over at most three continuation bytes to a possible start byte.
  size_t start = end - 1;
  size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (p[start] & 0xC0) == 0x80) --start;
  // Decoding a prefix that ends at end keeps the forward decode from reading past it.
  DecodedRune r = DecodeRune(s.substr(0, end), start);
  if (start + r.width != end) return {kRuneError, 1};
  return r;
}

bool IsValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

void AppendRune(std::string& out, char32_t r) {
  // Values outside Unicode or in the surrogate range are written as kRuneError, so the output is
  // always valid UTF-8.
  if (!IsValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // ASCII bytes skip the decoder.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(s, i);
    // Only a one-byte error means invalid input; an encoded kRuneError has width 3 and passes.
    if (r.rune == kRuneError && r.width == 1) return false;
    i += r.width;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = DecodeRune(s, i);
    // Each invalid byte is replaced separately, so two bad bytes give two replacement runes.
    if (r.rune == kRuneError && r.width == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, r.width));
    }
    i += r.width;
  }
  return out;
}

}  // namespace planwarden::text

// UTF-8 decoding and encoding with the usual replacement rules: an invalid
// byte decodes as U+FFFD of width 1, and invalid code points encode as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace planwarden::text {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t width;  // bytes consumed; 0 only at the end of the text
};

// Decodes the rune starting at s[i]. Invalid or truncated sequences,
// overlong forms and surrogates give {kRuneError, 1}.
DecodedRune DecodeRune(std::string_view s, size_t i = 0);

// Decodes the rune that ends at s[end - 1] (the last rune of s[0, end)).
DecodedRune DecodeLastRune(std::string_view s, size_t end);

// Appends the UTF-8 form of r; surrogates and values past kMaxRune become U+FFFD.
void AppendRune(std::string& out, char32_t r);

bool IsValidRune(char32_t r);
bool IsValidUTF8(std::string_view s);

// Copy of s with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace planwarden::text

// Unicode classes and simple case mapping, and the text operations built on them.
#pragma once

#include <string>
#include <string_view>

namespace planwarden::text {

// The White_Space property: \t \n \v \f \r, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t r);
bool IsLetter(char32_t r);   // general category L
bool IsDigit(char32_t r);    // general category Nd
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

char32_t ToLowerRune(char32_t r);  // simple one-to-one mapping
char32_t ToUpperRune(char32_t r);  // simple one-to-one mapping

// s without leading and trailing white space (IsSpace); bytes that are not
// UTF-8 are not white space.
std::string_view TrimSpace(std::string_view s);

// Every rune mapped by the simple case mapping. An all-ASCII text maps byte
// by byte; otherwise invalid bytes come out as U+FFFD.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// Lower case with the full mapping (U+0130 becomes "i" and U+0307).
std::string ToLowerFull(std::string_view s);

}  // namespace planwarden::text

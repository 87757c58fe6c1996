// Quoted forms of texts and runes: double quotes with backslash escapes,
// printable runes kept, invalid bytes as \xHH; and the "U+0041 'A'" form.
#pragma once

#include <string>
#include <string_view>

namespace planwarden::text {

// "..." with \a \b \f \n \r \t \v \\ \", \xHH for other control bytes and
// invalid bytes, \uHHHH / \UHHHHHHHH for other non-printable runes.
std::string Quote(std::string_view s);
void AppendQuoted(std::string& out, std::string_view s);

// '...' around one rune, escaped the same way (a ' is escaped, a " is not).
std::string QuoteRune(char32_t r);

// "U+" and at least four upper-case hex digits; for a printable rune also a
// space and the rune in single quotes.
std::string QuoteRuneHashU(char32_t r);

}  // namespace planwarden::text

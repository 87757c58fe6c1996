// Text from a document made safe to print: a plan or policy is written by the
// code under review, and a control character it holds must not reach a
// terminal or a CI log as a control (an escape sequence, a carriage return
// that rewrites a line).
#pragma once

#include <string>
#include <string_view>

namespace planwarden::text {

// s with every control character but line feed and tab written visibly: the
// C0 controls and DEL as \xHH, the C1 controls U+0080..U+009F (their UTF-8
// form) as \u00HH, lower-case hex digits. Everything else is copied as it
// is, invalid UTF-8 included; a text without such characters comes out
// unchanged. A backslash is not escaped, so the form is for reading, not for
// reading back.
void AppendInert(std::string& out, std::string_view s);
std::string Inert(std::string_view s);

}  // namespace planwarden::text

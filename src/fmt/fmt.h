// Formatting of values for the template engine's built-ins: print, println,
// printf, the three escapers, and the type names and literal ("debug") form
// shared with the condition functions.
//
// Type names: text "string", number "float64", integer "int", boolean "bool",
// nothing and no value "<nil>", list "[]interface {}", object
// "map[string]interface {}", text list "[]string".
//
// printf verbs: %v (printed form; %#v the literal form), %T, %t, %d %b %o %O
// %x %X %c %q %U for integers, %e %E %f %F %g %G %x %X %b for numbers,
// %s %q %x %X for texts, and %% (takes no argument). Lists and objects apply
// the verb to each element. Flags # 0 + - space, width, precision, "*" and
// argument indexes "%[2]d" work as usual. Mismatches are written in place:
// "%!d(string=x)", "%!d(MISSING)", "%!d(BADINDEX)", "%!(NOVERB)",
// "%!(BADWIDTH)", "%!(BADPREC)", "%!(EXTRA int=1, string=x)".
//
// Everything here is iterative, so values of any depth are fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "value/value.h"

namespace planwarden::fmt {

std::string_view TypeName(value::Kind k);
inline std::string_view TypeName(value::Value v) { return TypeName(v.kind()); }

// Each Append function below that takes a `limit` appends at most `limit`
// bytes: values made while a template runs can share parts, so a small value
// may have an enormous printed form. It stops as soon as the next piece
// would pass the limit and returns false, leaving a cut-off text in `out`
// for the caller to discard. The functions returning a string are the same
// without a limit, for values of known, modest size.

// The value written as a literal of its type: texts quoted, "[]string{"a",
// "b"}", "map[string]interface {}{"k":1}", nothing "<nil>", a nothing element
// "interface {}(nil)", a never-filled list "[]interface {}(nil)".
[[nodiscard]] bool AppendDebug(std::string& out, value::Value v, size_t limit);
std::string Debug(value::Value v);

// print: the printed forms concatenated, with one space between two adjacent
// arguments when neither of them is a text.
[[nodiscard]] bool AppendPrint(std::string& out, std::span<const value::Value> args, size_t limit);
std::string Print(std::span<const value::Value> args);

// println: the printed forms separated by single spaces, then a line feed.
[[nodiscard]] bool AppendPrintln(std::string& out, std::span<const value::Value> args,
                                 size_t limit);
std::string Println(std::span<const value::Value> args);

// Widths and precisions are capped at 1000000; still, a format can repeat
// them, so the output of one call is capped as well.
inline constexpr size_t kMaxPrintfOutput = size_t{64} << 20;

// printf, under the same rule.
bool AppendPrintf(std::string& out, std::string_view format, std::span<const value::Value> args,
                  size_t limit = kMaxPrintfOutput);

// Escaping of one text: HTML text (" ' & < > and NUL), a JavaScript string
// literal (\ ' " < > & = and non-printable runes), a URL query component
// (space as "+", A-Z a-z 0-9 - _ . ~ kept, the rest as %XX).
[[nodiscard]] bool AppendHTMLEscaped(std::string& out, std::string_view s, size_t limit);
[[nodiscard]] bool AppendJSEscaped(std::string& out, std::string_view s, size_t limit);
[[nodiscard]] bool AppendQueryEscaped(std::string& out, std::string_view s, size_t limit);

// The escaper built-ins: the arguments joined as by print (a single text
// argument is taken as it is), then escaped.
[[nodiscard]] bool AppendHTML(std::string& out, std::span<const value::Value> args, size_t limit);
[[nodiscard]] bool AppendJS(std::string& out, std::span<const value::Value> args, size_t limit);
[[nodiscard]] bool AppendURLQuery(std::string& out, std::span<const value::Value> args,
                                  size_t limit);
std::string HTML(std::span<const value::Value> args);
std::string JS(std::span<const value::Value> args);
std::string URLQuery(std::span<const value::Value> args);

}  // namespace planwarden::fmt

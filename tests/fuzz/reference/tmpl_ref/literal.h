// Reference copy (see tests/fuzz/reference/README.md): do not change.
// Conversion of the literals of the condition language: number, character
// and complex constants, and double-quoted and raw text literals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace planwarden::tmpl_ref {

// What a number literal denotes. A literal may hold several forms at once:
// 5.0 is a float and an int; 'a' is an int and a float; 1+0i is complex,
// float and int.
struct NumberValue {
  bool is_int = false;    // integral and fits in 64 signed bits
  bool is_uint = false;   // integral and fits in 64 unsigned bits
  bool is_float = false;  // a real value
  bool is_complex = false;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
  double real = 0, imag = 0;  // complex constants
};

enum class NumberForm : uint8_t { kNumber, kChar, kComplex };

// Converts the text of a number, character or complex literal. On failure
// returns the message, e.g. `integer overflow: "99999999999999999999"`.
std::optional<std::string> ConvertNumber(std::string_view text, NumberForm form, NumberValue* out);

// The value of a double-quoted or back-quoted literal, quotes included in
// `quoted`. Raw literals drop carriage returns. False on a bad escape.
bool Unquote(std::string_view quoted, std::string* out);

// Whether an untyped use of the literal gives a number (otherwise an
// integer): a real value whose text has ".", "e", "E", "p" or "P" and that
// is neither a hexadecimal integer nor a character literal.
bool UntypedIsNumber(std::string_view text, const NumberValue& n);

}  // namespace planwarden::tmpl_ref

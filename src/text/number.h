// Decimal formatting of 64-bit floats: shortest round-trip digits or a given
// precision, in the 'e', 'f' and 'g' styles ('E', 'G' for upper case).
#pragma once

#include <cstdint>
#include <string>

namespace planwarden::text {

// Decimal digits of |v| without leading or trailing zeros, and the position
// of the decimal point: v = 0.d1d2d3... x 10^dp. Zero has no digits.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int dp = 0;
};

// The shortest digits that read back as v (v finite).
DecimalDigits ShortestDigits(double v);
// v rounded to `significant` digits (at least 1), trailing zeros removed.
DecimalDigits RoundedDigits(double v, int significant);

// The number in style fmt ('e', 'E', 'f', 'g', 'G'); precision -1 means the
// shortest digits that read back as v. Infinities give "+Inf" and "-Inf",
// not-a-number gives "NaN".
std::string FormatFloat(double v, char fmt, int precision);

// The printed form of a number: shortest digits, plain notation for decimal
// exponents -4..5 and exponent notation otherwise ("1e+06", "1e-05", "-0").
inline std::string FormatNumber(double v) { return FormatFloat(v, 'g', -1); }

// Shortest digits in plain notation, never an exponent ("0.00001").
inline std::string FormatNumberPlain(double v) { return FormatFloat(v, 'f', -1); }

std::string FormatInteger(int64_t v);

}  // namespace planwarden::text

// The digits of a number in every printf style.
#include <bit>
#include <charconv>
#include <cmath>

#include "fmt/formatter.h"
#include "text/number.h"

namespace planwarden::fmt {

namespace {

constexpr uint64_t kMantBits = 52;
constexpr uint64_t kMantMask = (uint64_t{1} << kMantBits) - 1;

// The significand with its implicit bit and the unbiased exponent of the
// lowest bit: |v| = mant * 2^exp.
void splitFloat(double v, uint64_t& mant, int& exp) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  int biased = static_cast<int>((bits >> kMantBits) & 0x7FF);
  mant = bits & kMantMask;
  if (biased == 0) {
    biased = 1;  // subnormal: no implicit bit
  } else {
    mant |= uint64_t{1} << kMantBits;
  }
  exp = biased - 1023 - static_cast<int>(kMantBits);
}

// %b: decimal significand, "p", signed binary exponent ("4503599627370496p-52").
std::string formatBinary(double v) {
  uint64_t mant = 0;
  int exp = 0;
  splitFloat(v, mant, exp);
  std::string out = std::signbit(v) ? "-" : "";
  out += std::to_string(mant);
  out += 'p';
  if (exp >= 0) out += '+';
  out += std::to_string(exp);
  return out;
}

void appendExponent(std::string& out, int exp) {
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// %x: "0x1.8p+01"; the leading digit is 1 except for zero. prec < 0 gives
// just enough hex digits.
std::string formatHexFloat(double v, int prec, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  uint64_t mant = 0;
  int exp = 0;
  splitFloat(v, mant, exp);
  exp += static_cast<int>(kMantBits);  // exponent of a leading bit at 2^52
  if (mant == 0) exp = 0;
  constexpr uint64_t kLead = uint64_t{1} << 60;
  mant <<= 60 - kMantBits;
  while (mant != 0 && (mant & kLead) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    // Round to prec hex digits, half to even.
    const unsigned shift = static_cast<unsigned>(prec) * 4;
    const uint64_t extra = (mant << shift) & (kLead - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (kLead >> 1)) ++mant;
    mant <<= 60 - shift;
    if (mant & (kLead << 1)) {
      mant >>= 1;
      ++exp;
    }
  }
  std::string out = std::signbit(v) ? "-" : "";
  out += '0';
  out += upper ? 'X' : 'x';
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out += '.';
    for (; mant != 0; mant <<= 4) out += digits[(mant >> 60) & 15];
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i, mant <<= 4) out += digits[(mant >> 60) & 15];
  }
  out += upper ? 'P' : 'p';
  appendExponent(out, exp);
  return out;
}

// %f with a precision past what the text module formats directly: a double
// has at most 1074 digits after the point, the rest are zeros.
std::string formatFixedLong(double v, int prec) {
  constexpr int kExact = 1100;
  std::string buf(kExact + 400, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed,
                         std::min(prec, kExact));
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  if (prec > kExact) buf.append(static_cast<size_t>(prec - kExact), '0');
  return buf;
}

}  // namespace

std::string formatFloatRaw(double v, char32_t verb, int prec) {
  if (std::isnan(v) || std::isinf(v)) return text::FormatFloat(v, 'g', -1);
  switch (verb) {
    case 'b':
      return formatBinary(v);
    case 'x':
      return formatHexFloat(v, prec, false);
    case 'X':
      return formatHexFloat(v, prec, true);
    case 'F':
    case 'f':
      if (prec > 1000) return formatFixedLong(v, prec);
      return text::FormatFloat(v, 'f', prec);
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return text::FormatFloat(v, static_cast<char>(verb), prec);
    default:
      return text::FormatFloat(v, 'g', prec);
  }
}

}  // namespace planwarden::fmt

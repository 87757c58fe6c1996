/*
 * Implements printf-like %e, %f and %g formatting on top of std::to_chars. A double is first
 * reduced to DecimalDigits, either its shortest round-trip digits or digits rounded to a
 * precision, both parsed from to_chars scientific output. FormatE and FormatF then lay those
 * digits out. Fixed style with an explicit precision goes straight to to_chars.
 */
#include "text/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace planwarden::text {

// Splits the output of to_chars in scientific style ("-1.2345e+06").
static DecimalDigits FromScientific(const char* first, const char* last) {
  // Example: "-1.2300e+06" gives negative, digits "12300" trimmed to "123", and dp = 6 + 1 = 7,
  // that is 0.123 × 10^7 = 1230000.
  DecimalDigits d;
  const char* p = first;
  if (p < last && *p == '-') {
    d.negative = true;
    ++p;
  }
  int exp = 0;
  for (; p < last && *p != 'e'; ++p) {
    if (*p != '.') d.digits.push_back(*p);
  }
  if (p < last) exp = std::atoi(std::string(p + 1, last).c_str());
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  // Zero prints as "0e+00", and its digits trim to empty; dp is then forced to 0 instead of 1.
  d.dp = d.digits.empty() ? 0 : exp + 1;
  return d;
}

DecimalDigits ShortestDigits(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  DecimalDigits d = FromScientific(buf, r.ptr);
  // The sign is taken from signbit, so -0.0 stays negative and prints as "-0".
  d.negative = std::signbit(v);
  return d;
}

DecimalDigits RoundedDigits(double v, int significant) {
  if (significant < 1) significant = 1;
  // 800 significant digits plus sign, point and exponent fit in the 1024-byte buffer.
  if (significant > 800) significant = 800;
  char buf[1024];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                         significant - 1);
  DecimalDigits d = FromScientific(buf, r.ptr);
  d.negative = std::signbit(v);
  return d;
}

static void AppendExponent(std::string& out, char e, int exp) {
  out.push_back(e);
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  // The exponent always has at least two digits: 6 gives "e+06" and 123 gives "e+123".
  if (exp < 10) {
    out.push_back('0');
    out.push_back(static_cast<char>('0' + exp));
  } else {
    out += std::to_string(exp);
  }
}

// %e: first digit, '.', prec more digits (zero padded), exponent.
static std::string FormatE(const DecimalDigits& d, int prec, char e) {
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits.empty() ? '0' : d.digits[0]);
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      out.push_back(static_cast<size_t>(i) < d.digits.size() ? d.digits[i] : '0');
    }
  }
  // Digits d1d2... with point position dp mean d1.d2... × 10^(dp-1).
  int exp = d.digits.empty() ? 0 : d.dp - 1;
  AppendExponent(out, e, exp);
  return out;
}

// %f: integer part, then prec digits after the point.
static std::string FormatF(const DecimalDigits& d, int prec) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int nd = static_cast<int>(d.digits.size());
  // Example: digits "15" with dp -2 is 0.0015. The integer part is "0", and for prec 4, j runs -2,
  // -1, 0, 1, giving "0.0015".
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; ++i) out.push_back(i < nd ? d.digits[i] : '0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      out.push_back(j >= 0 && j < nd ? d.digits[j] : '0');
    }
  }
  return out;
}

static std::string FormatFixedPrecision(double v, int prec) {
  // 1400 bytes hold the largest double's 309 integer digits, a sign, the point and 1000 decimals.
  if (prec > 1000) prec = 1000;
  std::string buf(1400, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
  buf.resize(r.ptr - buf.data());
  return buf;
}

std::string FormatFloat(double v, char fmt, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const bool shortest = prec < 0;
  DecimalDigits d;
  switch (fmt) {
    case 'e':
    case 'E':
      d = shortest ? ShortestDigits(v) : RoundedDigits(v, prec + 1);
      // Shortest %e keeps every digit after the first.
      if (shortest) prec = d.digits.empty() ? 0 : static_cast<int>(d.digits.size()) - 1;
      return FormatE(d, prec, fmt);
    case 'f':
      if (!shortest) return FormatFixedPrecision(v, prec);
      d = ShortestDigits(v);
      // The count of digits after the point is nd - dp. For 1.25, digits "125" and dp 1 give 2
      // places.
      return FormatF(d, std::max(static_cast<int>(d.digits.size()) - d.dp, 0));
    case 'g':
    case 'G': {
      if (prec == 0) prec = 1;
      d = shortest ? ShortestDigits(v) : RoundedDigits(v, prec);
      const int nd = static_cast<int>(d.digits.size());
      if (shortest) prec = nd;
      int eprec = prec;
      if (eprec > nd && nd >= d.dp) eprec = nd;
      // Shortest style switches to an exponent from 10^6 up and below 10^-4. 1e6 has digits "1"
      // and dp 7, so exp 6 >= 6 and it prints "1e+06"; 0.0001 has exp -4 and stays plain.
      if (shortest) eprec = 6;
      const int exp = d.dp - 1;
      if (nd != 0 && (exp < -4 || exp >= eprec)) {
        if (prec > nd) prec = nd;
        // With precision 3, 1234.5 rounds to digits "123" with dp 4; exp 3 >= 3, so it prints
        // "1.23e+03".
        return FormatE(d, prec - 1, fmt == 'g' ? 'e' : 'E');
      }
      // Plain style prints only the significant digits. For 0.0001, prec becomes 1, and 1 - (-3)
      // gives "0.0001".
      if (prec > d.dp) prec = nd;
      return FormatF(d, std::max(prec - d.dp, 0));
    }
    default:
      // Any other style letter is formatted as 'g'.
      return FormatFloat(v, 'g', prec);
  }
}

std::string FormatInteger(int64_t v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace planwarden::text

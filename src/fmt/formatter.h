// Module-private: formats one argument under a verb and flags, as printf and
// the literal form need it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace planwarden::fmt {

struct Flags {
  bool sharp = false;
  bool zero = false;
  bool plus = false;
  bool minus = false;
  bool space = false;
  bool sharp_v = false;  // %#v: the literal form
  bool wid_present = false;
  bool prec_present = false;
  int wid = 0;
  int prec = 0;
};

class Formatter {
 public:
  // Output past `limit` total bytes of `out` stops the work and sets
  // exceeded(); `out` must not hold more than `limit` bytes already.
  explicit Formatter(std::string& out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}

  Flags flags;

  void printArg(value::Value v, char32_t verb);
  // Padding of `n` bytes, '0' when the zero flag is set and `zero_ok`.
  void padding(size_t n, bool zero_ok);
  // Appends when it fits within the limit; once something did not fit,
  // nothing more is appended.
  void put(std::string_view s) {
    if (exceeded_ || s.size() > limit_ - out_.size()) {
      exceeded_ = true;
      return;
    }
    out_.append(s);
  }
  void put(char c) {
    if (exceeded_ || out_.size() == limit_) {
      exceeded_ = true;
      return;
    }
    out_ += c;
  }
  void putRune(char32_t r);
  bool exceeded() const { return exceeded_; }

 private:
  void printContainer(value::Value root, char32_t verb);
  void printScalar(value::Value v, char32_t verb);
  void badVerb(value::Value v, char32_t verb);

  void pad(std::string_view s, bool zero_ok);
  void fmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, bool upper);
  void fmtIntVerb(int64_t i, char32_t verb);
  void fmtUnicode(uint64_t u);
  void fmtFloatVerb(double v, char32_t verb);
  void fmtFloat(double v, char32_t verb, int prec);
  void fmtTextVerb(std::string_view s, char32_t verb);
  void fmtQ(std::string_view s);
  void fmtHex(std::string_view s, bool upper);
  std::string_view truncate(std::string_view s) const;

  std::string& out_;
  size_t limit_;
  bool exceeded_ = false;
};

// Float in style verb ('b', 'e', 'E', 'f', 'F', 'g', 'G', 'x', 'X'; 'v' is
// 'g'); precision -1 is the shortest form. May start with '-' or '+'.
std::string formatFloatRaw(double v, char32_t verb, int prec);

// A quoted text (or rune literal) with every non-ASCII rune escaped.
std::string toASCIIQuoted(std::string_view quoted);

size_t runeCount(std::string_view s);

}  // namespace planwarden::fmt

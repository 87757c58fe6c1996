// Scalars under a verb: padding, integers, numbers, texts and booleans.
#include "fmt/formatter.h"

#include "fmt/fmt.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace planwarden::fmt {

namespace {

constexpr char kLowerHex[] = "0123456789abcdefx";
constexpr char kUpperHex[] = "0123456789ABCDEFX";

// Backquotes keep a text readable when it has no control characters (tab
// aside), no backquote, no invalid bytes and no byte order mark.
bool canBackquote(std::string_view s) {
  // A multi-byte rune passes unless it is U+FEFF. A one-byte kRuneError is an invalid byte, since
  // an encoded U+FFFD takes three bytes.
  for (size_t i = 0; i < s.size();) {
    text::DecodedRune r = text::DecodeRune(s, i);
    i += r.width;
    if (r.width > 1) {
      if (r.rune == 0xFEFF) return false;
      continue;
    }
    if (r.rune == text::kRuneError) return false;
    if ((r.rune < ' ' && r.rune != '\t') || r.rune == '`' || r.rune == 0x7F) return false;
  }
  return true;
}

}  // namespace

// Counts runes as a width sees them. An ASCII byte is one rune; otherwise DecodeRune's width is
// skipped, so "héllo" (6 bytes) counts 5.
size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += text::DecodeRune(s, i).width;
    }
  }
  return n;
}

std::string toASCIIQuoted(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size();) {
    text::DecodedRune r = text::DecodeRune(quoted, i);
    if (r.rune < 0x80) {
      out += quoted[i];
    } else {
      // The quoted form is valid UTF-8 whose non-ASCII runes are printable.
      const int n = r.rune < 0x10000 ? 4 : 8;
      out += n == 4 ? "\\u" : "\\U";
      for (int s = (n - 1) * 4; s >= 0; s -= 4) out += kLowerHex[(r.rune >> s) & 0xF];
    }
    i += r.width;
  }
  return out;
}

// `n` is compared with the room left rather than added to the size. Once exceeded_ is set, every
// later piece is dropped. Zeros are used only when the caller allows them and the 0 flag is set.
void Formatter::padding(size_t n, bool zero_ok) {
  if (exceeded_ || n > limit_ - out_.size()) {
    exceeded_ = true;
    return;
  }
  out_.append(n, zero_ok && flags.zero ? '0' : ' ');
}

void Formatter::putRune(char32_t r) {
  std::string s;
  text::AppendRune(s, r);
  put(s);
}

// The width counts runes, not bytes: "%5s" of "é" writes four spaces and then é. With the - flag
// the padding goes on the right and is always spaces.
void Formatter::pad(std::string_view s, bool zero_ok) {
  const size_t runes = flags.wid_present ? runeCount(s) : 0;
  const size_t wid = static_cast<size_t>(flags.wid);
  if (!flags.wid_present || runes >= wid) return put(s);
  if (flags.minus) {
    put(s);
    padding(wid - runes, false);
  } else {
    padding(wid - runes, zero_ok);
    put(s);
  }
}

// Sign, base prefix, zeros up to the precision (or the width, with the zero
// flag), digits; then padded with spaces.
void Formatter::fmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, bool upper) {
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN becomes 9223372036854775808
  // without overflow.
  const bool negative = is_signed && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  const char* digits = upper ? kUpperHex : kLowerHex;
  int prec = 1;
  if (flags.prec_present) {
    prec = flags.prec;
    // A zero precision with the value 0 writes no digits, only the width in spaces.
    if (prec == 0 && u == 0) {
      padding(static_cast<size_t>(flags.wid), false);
      return;
    }
  } else if (flags.zero && flags.wid_present) {
    // With the 0 flag and a width but no precision, the width becomes the digit count, less one
    // for a sign. "%05d" of -42 gives prec 4, body "0042" and output "-0042". A base prefix is not
    // subtracted.
    prec = flags.wid;
    if (negative || flags.plus || flags.space) --prec;
  }
  char rev[64];
  int n = 0;
  do {
    rev[n++] = digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  } while (u != 0);
  std::string body;
  if (prec > n) body.append(static_cast<size_t>(prec - n), '0');
  for (int i = n - 1; i >= 0; --i) body += rev[i];
  std::string prefix;
  if (negative) {
    prefix = "-";
  } else if (flags.plus) {
    prefix = "+";
  } else if (flags.space) {
    prefix = " ";
  }
  if (flags.sharp) {
    if (base == 2) prefix += "0b";
    // Octal's # adds a leading 0 only when the digits do not already start with one.
    if (base == 8 && body[0] != '0') prefix += '0';
    if (base == 16) prefix += upper ? "0X" : "0x";
  }
  // %O writes "0o" whether or not # is given.
  if (verb == 'O') prefix += "0o";
  // Zero padding, if any, is already in the digits.
  const bool zero = flags.zero;
  flags.zero = false;
  pad(prefix + body, false);
  flags.zero = zero;
}

// "U+" and at least four (or precision) upper-case hex digits; with # the
// printable rune follows in quotes.
void Formatter::fmtUnicode(uint64_t u) {
  int prec = 4;
  // A precision only raises the digit count above four, never lowers it.
  if (flags.prec_present && flags.prec > 4) prec = flags.prec;
  char rev[20];
  int n = 0;
  uint64_t x = u;
  do {
    rev[n++] = kUpperHex[x & 0xF];
    x >>= 4;
  } while (x != 0);
  std::string s = "U+";
  if (prec > n) s.append(static_cast<size_t>(prec - n), '0');
  for (int i = n - 1; i >= 0; --i) s += rev[i];
  // With # and a valid rune, QuoteRuneHashU's result from its first space on is appended; a result
  // with no space adds nothing.
  if (flags.sharp && u <= text::kMaxRune) {
    const std::string hash = text::QuoteRuneHashU(static_cast<char32_t>(u));
    const size_t space = hash.find(' ');
    if (space != std::string::npos) s += hash.substr(space);
  }
  pad(s, false);
}

void Formatter::fmtIntVerb(int64_t i, char32_t verb) {
  const auto u = static_cast<uint64_t>(i);
  // Values past the largest rune, negatives included since they are huge as unsigned, become
  // kRuneError for %c and %q.
  const char32_t rune = u > text::kMaxRune ? text::kRuneError : static_cast<char32_t>(u);
  switch (verb) {
    case 'v':
    case 'd':
      return fmtInteger(u, 10, true, verb, false);
    case 'b':
      return fmtInteger(u, 2, true, verb, false);
    case 'o':
    case 'O':
      return fmtInteger(u, 8, true, verb, false);
    case 'x':
      return fmtInteger(u, 16, true, verb, false);
    case 'X':
      return fmtInteger(u, 16, true, verb, true);
    case 'U':
      return fmtUnicode(u);
    case 'c': {
      std::string s;
      text::AppendRune(s, rune);
      return pad(s, true);
    }
    case 'q': {
      std::string q = text::QuoteRune(rune);
      return pad(flags.plus ? toASCIIQuoted(q) : q, true);
    }
    default:
      return badVerb(value::Value::SmallInteger(0), verb);  // replaced below
  }
}

void Formatter::fmtFloatVerb(double v, char32_t verb) {
  switch (verb) {
    case 'v':
      return fmtFloat(v, 'g', -1);
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      return fmtFloat(v, verb, flags.prec_present ? flags.prec : -1);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
      return fmtFloat(v, verb, flags.prec_present ? flags.prec : 6);
    default:
      return;  // printScalar checked the verb
  }
}

void Formatter::fmtFloat(double v, char32_t verb, int prec) {
  // The raw text is split into sign and body so the flags can choose the sign. '+' stays implicit
  // unless the plus flag is set, and the space flag turns it into a space.
  const std::string raw = formatFloatRaw(v, verb, prec);
  char sign = '+';
  std::string body = raw;
  if (!raw.empty() && (raw[0] == '-' || raw[0] == '+')) {
    sign = raw[0];
    body = raw.substr(1);
  }
  if (flags.space && sign == '+' && !flags.plus) sign = ' ';
  if (body[0] == 'I' || body[0] == 'N') {
    // Infinities and NaN are not padded with zeros; NaN has no sign unless asked.
    const bool keep_sign = body[0] == 'I' || flags.space || flags.plus;
    return pad(keep_sign ? sign + body : body, false);
  }
  // `digits` counts the significant digits still owed for %v, %g and %x (6 without a precision);
  // for the other verbs it stays 0, so only the point is ensured. Hex skips its "0x". "%#g" of
  // 1.0: raw "1", one nonzero digit leaves 5, giving "1.00000".
  if (flags.sharp && verb != 'b') {
    // Always a decimal point; %g keeps its trailing zeros.
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x' || verb == 'X') {
      digits = prec == -1 ? 6 : prec;
    }
    const bool hex = verb == 'x' || verb == 'X';
    const size_t tail_at = body.find_first_of(hex ? "pP" : "eE");
    std::string tail = tail_at == std::string::npos ? "" : body.substr(tail_at);
    if (tail_at != std::string::npos) body.resize(tail_at);
    bool point = false;
    bool nonzero = false;
    for (size_t i = hex ? 2 : 0; i < body.size(); ++i) {
      if (body[i] == '.') {
        point = true;
        continue;
      }
      if (body[i] != '0') nonzero = true;
      if (nonzero) --digits;
    }
    if (!point) {
      // A bare "0" has no nonzero digit, so its zero is counted here.
      if (body == "0") --digits;
      body += '.';
    }
    if (digits > 0) body.append(static_cast<size_t>(digits), '0');
    body += tail;
  }
  if (flags.plus || sign != '+') {
    // The sign goes before any zero padding.
    const size_t len = body.size() + 1;
    if (flags.zero && flags.wid_present && static_cast<size_t>(flags.wid) > len) {
      put(sign);
      padding(static_cast<size_t>(flags.wid) - len, true);
      put(body);
      return;
    }
    return pad(sign + body, true);
  }
  pad(body, true);
}

// The precision limits a text to that many runes, not bytes.
std::string_view Formatter::truncate(std::string_view s) const {
  if (!flags.prec_present) return s;
  size_t i = 0;
  for (int n = 0; n < flags.prec && i < s.size(); ++n) {
    i += text::DecodeRune(s, i).width;
  }
  return s.substr(0, i);
}

void Formatter::fmtQ(std::string_view s) {
  s = truncate(s);
  // A quoted form is longer than its text: none is built that cannot fit.
  if (exceeded_ || s.size() + 2 > limit_ - out_.size()) {
    exceeded_ = true;
    return;
  }
  // With #, backquotes are used when canBackquote allows them; otherwise Quote's form is used,
  // made ASCII-only under +.
  if (flags.sharp && canBackquote(s)) {
    std::string q = "`";
    q += s;
    q += '`';
    return pad(q, false);
  }
  std::string q = text::Quote(s);
  pad(flags.plus ? toASCIIQuoted(q) : q, false);
}

// Two hex digits per byte; with the space flag the bytes are separated, and
// # adds "0x" once (or before every byte, with the space flag).
void Formatter::fmtHex(std::string_view s, bool upper) {
  const char* digits = upper ? kUpperHex : kLowerHex;
  size_t length = s.size();
  // Here the precision limits bytes, not runes.
  if (flags.prec_present && static_cast<size_t>(flags.prec) < length) {
    length = static_cast<size_t>(flags.prec);
  }
  if (length == 0) {
    if (flags.wid_present) padding(static_cast<size_t>(flags.wid), false);
    return;
  }
  // Three bytes with the space and # flags: 6 digits, doubled to 12 for a "0x" per byte, plus 2
  // separators, giving 14 for "0xaa 0xbb 0xcc". Without the space flag, # adds 2 once.
  size_t width = 2 * length;
  if (flags.space) {
    if (flags.sharp) width *= 2;
    width += length - 1;
  } else if (flags.sharp) {
    width += 2;
  }
  const size_t wid = flags.wid_present ? static_cast<size_t>(flags.wid) : 0;
  // Left padding is written before the room check and right padding after the digits. The whole
  // hex form is checked once so that the loop can append to out_ directly.
  if (wid > width && !flags.minus) padding(wid - width, false);
  if (exceeded_ || width > limit_ - out_.size()) {
    exceeded_ = true;
    return;
  }
  if (flags.sharp) {
    out_ += '0';
    out_ += digits[16];
  }
  for (size_t i = 0; i < length; ++i) {
    if (flags.space && i > 0) {
      out_ += ' ';
      if (flags.sharp) {
        out_ += '0';
        out_ += digits[16];
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    out_ += digits[b >> 4];
    out_ += digits[b & 0xF];
  }
  if (wid > width && flags.minus) padding(wid - width, false);
}

void Formatter::fmtTextVerb(std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      // %#v quotes like %q; plain %v is the same as %s.
      if (flags.sharp_v) return fmtQ(s);
      return pad(truncate(s), false);
    case 's':
      return pad(truncate(s), false);
    case 'q':
      return fmtQ(s);
    case 'x':
      return fmtHex(s, false);
    case 'X':
      return fmtHex(s, true);
    default:
      return;  // printScalar checked the verb
  }
}

}  // namespace planwarden::fmt

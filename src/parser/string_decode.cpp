#include "parser/string_decode.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace planwarden::parser {

namespace {

static_assert(std::endian::native == std::endian::little, "the word scans assume little endian");

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// A mask with the high bit set in each byte of x that is a quote, a
// backslash, a control character or not ASCII. Borrows only run upwards, so
// the lowest marked byte is always a true one.
inline uint64_t specialBytes(uint64_t x) {
  auto zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  uint64_t control = (x - kOnes * 0x20) & ~x & kHighs;
  return zero(x ^ (kOnes * '"')) | zero(x ^ (kOnes * '\\')) | control | (x & kHighs);
}

inline uint64_t load(const unsigned char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

inline bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte at or after r that is not plain ASCII. The padding after the
// document ends every scan.
inline unsigned char* skipPlain(unsigned char* r) {
  for (;;) {
    uint64_t m = specialBytes(load(r));
    if (m != 0) return r + (std::countr_zero(m) >> 3);
    r += 8;
  }
}

// Moves plain ASCII from r down to w (w < r) up to the next other byte.
inline void movePlain(unsigned char*& w, unsigned char*& r) {
  for (;;) {
    uint64_t x = load(r);
    uint64_t m = specialBytes(x);
    if (m == 0) {
      std::memcpy(w, &x, 8);  // the source bytes this overwrites are already read
      w += 8;
      r += 8;
      continue;
    }
    for (int n = std::countr_zero(m) >> 3; n > 0; --n) *w++ = *r++;
    return;
  }
}

// Length of the valid UTF-8 sequence at r, or 0 when r[0] does not start one
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, truncated).
inline size_t validSequence(const unsigned char* r) {
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  unsigned char c = r[0];
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(r[1]) ? 2 : 0;
  if (c < 0xF0) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return r[1] >= lo && r[1] <= hi && cont(r[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return r[1] >= lo && r[1] <= hi && cont(r[2]) && cont(r[3]) ? 4 : 0;
  }
  return 0;
}

constexpr unsigned char kReplacement[3] = {0xEF, 0xBF, 0xBD};  // U+FFFD

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code unit of "\uXXXX" at r, or -1 when r does not hold one.
int32_t unicodeEscape(const unsigned char* r) {
  if (r[0] != '\\' || r[1] != 'u') return -1;
  int32_t u = 0;
  for (int i = 2; i < 6; ++i) {
    int d = hexDigit(r[i]);
    if (d < 0) return -1;
    u = u * 16 + d;
  }
  return u;
}

size_t encodeRune(char32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

// Decodes the escape at r (a backslash) into out, which may be r itself or
// any place before it: everything is read before anything is written, and
// the output is never longer than the escape. Returns the bytes written, or
// 0 for a bad escape; advances r.
size_t unescape(unsigned char*& r, unsigned char* out) {
  unsigned char c;
  switch (r[1]) {
    case '"':
      c = '"';
      break;
    case '\\':
      c = '\\';
      break;
    case '/':
      c = '/';
      break;
    case 'b':
      c = '\b';
      break;
    case 'f':
      c = '\f';
      break;
    case 'n':
      c = '\n';
      break;
    case 'r':
      c = '\r';
      break;
    case 't':
      c = '\t';
      break;
    case 'u': {
      int32_t u = unicodeEscape(r);
      if (u < 0) return 0;
      r += 6;
      if (u < 0xD800 || u > 0xDFFF) return encodeRune(static_cast<char32_t>(u), out);
      // A high surrogate pairs with an immediately following low one; any
      // other surrogate escape stands alone and becomes U+FFFD.
      int32_t low = u < 0xDC00 ? unicodeEscape(r) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        r += 6;
        return encodeRune(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
      }
      std::memcpy(out, kReplacement, 3);
      return 3;
    }
    default:
      return 0;
  }
  r += 2;
  *out = c;
  return 1;
}

}  // namespace

bool StringDecoder::Decode(unsigned char*& p, value::Value& out, std::string_view& text) {
  unsigned char* quote = p;
  unsigned char* r = skipPlain(quote + 1);
  unsigned char* w = r;  // decoded text so far: [quote + 1, w)
  for (;;) {
    unsigned char c = *r;
    if (c == '"') break;
    if (c == '\\') {
      size_t n = unescape(r, w);
      if (n == 0) return false;
      w += n;
    } else if (c < 0x20) {
      return false;  // a raw control character, or the end of the document
    } else if (size_t n = validSequence(r); n != 0) {
      if (w != r) std::memmove(w, r, n);
      w += n;
      r += n;
    } else {
      // U+FFFD for this byte: in place only where escapes freed room for it.
      if (r + 1 - w < 3) return decodeCopying(quote, w, r, p, out, text);
      std::memcpy(w, kReplacement, 3);
      w += 3;
      r += 1;
    }
    if (w == r) {
      r = skipPlain(r);
      w = r;
    } else if (isPlain(*r)) {
      movePlain(w, r);
    }
  }
  out = place(quote, static_cast<size_t>(w - (quote + 1)), r, text);
  p = r + 1;
  return true;
}

// The decoded text is at [quote + 1, quote + 1 + length); the bytes from the
// one before the quote up to the closing quote are free.
value::Value StringDecoder::place(unsigned char* quote, size_t length, unsigned char* close,
                                  std::string_view& text) {
  unsigned char* data = quote + 1;
  text = std::string_view(reinterpret_cast<const char*>(data), length);
  if (length == 0) return value::EmptyText();
  unsigned char* low = quote == begin_ ? quote : quote - 1;
  size_t k = value::textrep::PrefixSize(length);
  if (static_cast<size_t>(data - low) >= k) {
    value::textrep::WritePrefix(data - k, length);
    return value::Value::TextAt(data - k);
  }
  if (k + length <= static_cast<size_t>(close + 1 - low)) {
    std::memmove(low + k, data, length);
    value::textrep::WritePrefix(low, length);
    text = std::string_view(reinterpret_cast<const char*>(low + k), length);
    return value::Value::TextAt(low);
  }
  value::Value v = arena_.Text(text);
  text = v.AsText();
  return v;
}

// The rest of a string that no longer fits in place: the decoded part so far
// is [quote + 1, w), the source goes on at r.
bool StringDecoder::decodeCopying(unsigned char* quote, unsigned char* w, unsigned char* r,
                                  unsigned char*& p, value::Value& out, std::string_view& text) {
  scratch_.assign(reinterpret_cast<const char*>(quote + 1), static_cast<size_t>(w - (quote + 1)));
  unsigned char buf[4];
  for (;;) {
    unsigned char c = *r;
    if (c == '"') break;
    if (c == '\\') {
      size_t n = unescape(r, buf);
      if (n == 0) return false;
      scratch_.append(reinterpret_cast<const char*>(buf), n);
    } else if (c < 0x20) {
      return false;
    } else if (c < 0x80) {
      unsigned char* end = skipPlain(r);
      scratch_.append(reinterpret_cast<const char*>(r), static_cast<size_t>(end - r));
      r = end;
    } else if (size_t n = validSequence(r); n != 0) {
      scratch_.append(reinterpret_cast<const char*>(r), n);
      r += n;
    } else {
      scratch_.append(reinterpret_cast<const char*>(kReplacement), 3);
      r += 1;
    }
  }
  out = arena_.Text(scratch_);
  text = out.AsText();
  p = r + 1;
  return true;
}

}  // namespace planwarden::parser

#include "parser/json_text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "parser/json_bytes.h"

namespace planwarden::parser {

namespace {

// Free bytes kept after the write position: room for a whole vector store,
// an escape's output, and the words the interner's hash reads.
constexpr size_t kSlack = 64;
constexpr size_t kFirstRoom = 512;

// One step of the plain-text loop: copies a vector of bytes from r to w and
// returns a mask of those that are a quote, a backslash, a control
// character or not ASCII (signed, both of the last two are below 0x20).
#if defined(__x86_64__)
struct Sse2 {
  static constexpr size_t kWidth = 16;
  static uint32_t CopyStep(const unsigned char* r, unsigned char* w) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
    __m128i q = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    __m128i b = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
    __m128i c = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(q, b), c)));
  }
};

struct Avx2 {
  static constexpr size_t kWidth = 32;
  [[gnu::target("avx2")]] static uint32_t CopyStep(const unsigned char* r, unsigned char* w) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), x);
    __m256i q = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('"'));
    __m256i b = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'));
    __m256i c = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(q, b), c)));
  }
};
#else
struct Portable {
  static constexpr size_t kWidth = 16;
  static uint32_t CopyStep(const unsigned char* r, unsigned char* w) {
    return CopyPlainEndMask16(r, w);
  }
};
#endif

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

// Decodes the escape at r (a backslash) into out: the bytes written (at
// most 4), or 0 for a bad escape. Advances r past it.
size_t unescape(const unsigned char*& r, unsigned char* out) {
  static constexpr auto kSimple = [] {
    std::array<unsigned char, 128> t{};
    const char* from = "\"\\/bfnrt";
    const char* to = "\"\\/\b\f\n\r\t";
    for (int i = 0; from[i] != 0; ++i) t[static_cast<unsigned char>(from[i])] = to[i];
    return t;
  }();
  const unsigned char e = r[1];
  if (e != 'u') {
    if (e >= 128 || kSimple[e] == 0) return 0;
    *out = kSimple[e];
    r += 2;
    return 1;
  }
  int32_t u = unicodeEscape(r);
  if (u < 0) return 0;
  r += 6;
  if (u < 0xD800 || u > 0xDFFF) return encodeRune(static_cast<char32_t>(u), out);
  // A high surrogate pairs with an immediately following low one; any other
  // surrogate escape stands alone and becomes U+FFFD.
  int32_t low = u < 0xDC00 ? unicodeEscape(r) : -1;
  if (low >= 0xDC00 && low <= 0xDFFF) {
    r += 6;
    return encodeRune(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
  }
  std::memcpy(out, kReplacement, 3);
  return 3;
}

template <class V>
[[gnu::always_inline]] inline Status decode(const unsigned char*& p, const unsigned char* end,
                                            bool last, value::Arena& arena, PendingText& out) {
  const unsigned char* r = p + 1;
  unsigned char* base = arena.Room(kFirstRoom);
  unsigned char* w = base + 1;
  unsigned char* limit = arena.Limit() - kSlack;
  for (;;) {
    for (;;) {
      if (w > limit) [[unlikely]] {
        const size_t have = static_cast<size_t>(w - base);
        base = arena.Move(base, have, std::max<size_t>(have, 4096) + kSlack);
        w = base + have;
        limit = arena.Limit() - kSlack;
      }
      const uint32_t m = V::CopyStep(r, w);
      if (m != 0) {
        const unsigned n = static_cast<unsigned>(__builtin_ctz(m));
        r += n;
        w += n;
        break;
      }
      r += V::kWidth;
      w += V::kWidth;
    }
    const unsigned char c = *r;
    if (c == '"') break;
    if (c == '\\') {
      if (!last && end - r < 12) return Status::kMore;
      const size_t n = unescape(r, w);
      if (n == 0) return Status::kFail;
      w += n;
    } else if (c < 0x20) {
      return c == 0 && r == end && !last ? Status::kMore : Status::kFail;
    } else {
      if (!last && end - r < 4) return Status::kMore;
      const size_t n = validSequence(r);
      if (n != 0) {
        std::memcpy(w, r, 4);  // the bytes after the sequence are overwritten later
        w += n;
        r += n;
      } else {
        std::memcpy(w, kReplacement, 3);
        w += 3;
        r += 1;
      }
    }
  }
  out = {base + 1, static_cast<size_t>(w - (base + 1))};
  p = r + 1;
  return Status::kOk;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] Status decodeAvx2(const unsigned char*& p, const unsigned char* end,
                                          bool last, value::Arena& arena, PendingText& out) {
  return decode<Avx2>(p, end, last, arena, out);
}

// Every x86-64 processor runs this one.
Status decodeSse2(const unsigned char*& p, const unsigned char* end, bool last, value::Arena& arena,
                  PendingText& out) {
  return decode<Sse2>(p, end, last, arena, out);
}
#else
Status decodePortable(const unsigned char*& p, const unsigned char* end, bool last,
                      value::Arena& arena, PendingText& out) {
  return decode<Portable>(p, end, last, arena, out);
}
#endif

}  // namespace

DecodeText TextDecoder() {
#if defined(__x86_64__)
  static const DecodeText best = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &decodeAvx2 : &decodeSse2;
  }();
  return best;
#else
  return &decodePortable;
#endif
}

value::Value KeepText(value::Arena& arena, PendingText t) {
  if (t.size == 0) return value::EmptyText();
  unsigned char* base = t.data - 1;
  if (t.size < 0x80) {
    base[0] = static_cast<unsigned char>(t.size);
    arena.Commit(t.data + t.size);
    return value::Value::TextAt(base);
  }
  const size_t k = value::textrep::PrefixSize(t.size);
  std::memmove(base + k, t.data, t.size);
  value::textrep::WritePrefix(base, t.size);
  arena.Commit(base + k + t.size);
  return value::Value::TextAt(base);
}

void TextInterner::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.text.data() == nullptr) continue;
    size_t i = s.hash & mask;
    while (slots_[i].text.data() != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace planwarden::parser

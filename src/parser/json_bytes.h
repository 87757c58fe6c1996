// Masks over 16 bytes for the JSON reader's scans where x86-64's SSE2 is not
// there: NEON on aarch64, one byte at a time elsewhere. Bit i of a mask
// stands for byte i, as _mm_movemask_epi8 gives it, so the scans built on
// them find the same bytes as the SSE2 ones (x86-64 keeps those).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace planwarden::parser {

#if defined(__aarch64__) && defined(__ARM_NEON)

// One bit for each lane of `lanes` that is all ones (every lane is 0x00 or 0xFF).
inline uint32_t MoveMask16(uint8x16_t lanes) {
  static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(kBit));
  return static_cast<uint32_t>(vaddv_u8(vget_low_u8(bits))) |
         static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
}

// The bytes that end a run of plain text: a quote, a backslash, a control
// character or not ASCII (as signed bytes, the last two are below 0x20).
inline uint32_t PlainEndMask16(uint8x16_t x) {
  const uint8x16_t q = vceqq_u8(x, vdupq_n_u8('"'));
  const uint8x16_t b = vceqq_u8(x, vdupq_n_u8('\\'));
  const uint8x16_t c = vcltq_s8(vreinterpretq_s8_u8(x), vdupq_n_s8(0x20));
  return MoveMask16(vorrq_u8(vorrq_u8(q, b), c));
}

inline uint32_t PlainEndMask16(const unsigned char* r) { return PlainEndMask16(vld1q_u8(r)); }

// The same, copying the 16 bytes at r to w on the way.
inline uint32_t CopyPlainEndMask16(const unsigned char* r, unsigned char* w) {
  const uint8x16_t x = vld1q_u8(r);
  vst1q_u8(w, x);
  return PlainEndMask16(x);
}

// The bytes equal to c.
inline uint32_t ByteMask16(const unsigned char* p, unsigned char c) {
  return MoveMask16(vceqq_u8(vld1q_u8(p), vdupq_n_u8(c)));
}

#else

inline uint32_t PlainEndMask16(const unsigned char* r) {
  uint32_t m = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned char c = r[i];
    const bool end = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    m |= static_cast<uint32_t>(end) << i;
  }
  return m;
}

inline uint32_t CopyPlainEndMask16(const unsigned char* r, unsigned char* w) {
  std::memcpy(w, r, 16);
  return PlainEndMask16(r);
}

inline uint32_t ByteMask16(const unsigned char* p, unsigned char c) {
  uint32_t m = 0;
  for (unsigned i = 0; i < 16; ++i) m |= static_cast<uint32_t>(p[i] == c) << i;
  return m;
}

#endif

}  // namespace planwarden::parser

// The 16-byte masks of the JSON reader's scans where there is no SSE2 (NEON
// on aarch64, bytes one at a time elsewhere): every byte value at every
// place gives the bit _mm_movemask_epi8 would, and the copy is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

#include "parser/json_bytes.h"

namespace planwarden::parser {
namespace {

bool endsPlain(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

using Block = std::array<unsigned char, 16>;

uint32_t wantPlainEnd(const Block& b) {
  uint32_t m = 0;
  for (unsigned i = 0; i < 16; ++i) m |= static_cast<uint32_t>(endsPlain(b[i])) << i;
  return m;
}

uint32_t wantByte(const Block& b, unsigned char c) {
  uint32_t m = 0;
  for (unsigned i = 0; i < 16; ++i) m |= static_cast<uint32_t>(b[i] == c) << i;
  return m;
}

// Each of the 256 byte values alone at each of the 16 places, among plain
// letters: the values at the edges of the classes (0x1F, 0x20, 0x7F, 0x80,
// 0xFF) and the lane order are what a wrong comparison or weight gets wrong.
TEST(JsonBytes, EveryByteAtEveryPlace) {
  for (unsigned place = 0; place < 16; ++place) {
    for (unsigned v = 0; v < 256; ++v) {
      Block b;
      b.fill('a');
      b[place] = static_cast<unsigned char>(v);
      const uint32_t plain = endsPlain(b[place]) ? 1u << place : 0;
      EXPECT_EQ(PlainEndMask16(b.data()), plain) << "byte " << v << " at " << place;
      Block copy{};
      EXPECT_EQ(CopyPlainEndMask16(b.data(), copy.data()), plain) << "byte " << v << " at " << place;
      EXPECT_EQ(copy, b);
      EXPECT_EQ(ByteMask16(b.data(), '\n'), v == '\n' ? 1u << place : 0u)
          << "byte " << v << " at " << place;
    }
  }
}

// Blocks of random bytes, many ends in one block, and loads at every
// alignment (the reader's scans start anywhere in its window).
TEST(JsonBytes, RandomBlocksAtEveryAlignment) {
  std::mt19937 rng(7);
  std::array<unsigned char, 64> buf{};
  for (int round = 0; round < 2000; ++round) {
    for (auto& c : buf) c = static_cast<unsigned char>(rng());
    for (size_t at = 0; at + 16 <= buf.size(); at += 1 + round % 5) {
      Block b;
      std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(at), 16, b.begin());
      ASSERT_EQ(PlainEndMask16(buf.data() + at), wantPlainEnd(b)) << "round " << round;
      const unsigned char c = buf[at + static_cast<size_t>(round) % 16];
      ASSERT_EQ(ByteMask16(buf.data() + at, c), wantByte(b, c)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace planwarden::parser

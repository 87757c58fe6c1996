// Decoding JSON strings into an arena, and sharing the texts that repeat.
//
// A string's decoded bytes are copied into the arena as it is scanned, 16 or
// 32 bytes at a time, with one byte left free before them for the length
// (texts of 128 bytes or more move up for a longer length). Nothing is kept
// until the caller commits the text, so a text equal to an earlier one costs
// no memory, and a string cut by the end of the window is simply decoded
// again once more bytes have arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "value/arena.h"
#include "value/value.h"

namespace planwarden::parser {

enum class Status : uint8_t {
  kOk,
  kFail,  // not JSON
  kMore,  // cannot tell before the bytes after the window have arrived
};

// Decoded bytes at [data, data + size) in the arena's free space, with one
// free byte before them.
struct PendingText {
  unsigned char* data;
  size_t size;
  std::string_view view() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Decodes the string whose opening quote is at p. The bytes at hand end at
// `end` and are followed by kPadding zero bytes; `last` says that nothing
// comes after them. On kOk, moves p past the closing quote and fills `out`.
// kFail for a raw control character, a bad escape or no closing quote;
// kMore when the string or an escape or sequence in it runs past `end`.
// Invalid UTF-8 bytes and lone surrogate escapes become U+FFFD.
using DecodeText = Status (*)(const unsigned char*& p, const unsigned char* end, bool last,
                              value::Arena& arena, PendingText& out);
// The decoder for this processor: 32 bytes a step with AVX2, else 16.
DecodeText TextDecoder();
// The 16-byte decoder, which every x86-64 processor runs.
Status DecodeTextSse2(const unsigned char*& p, const unsigned char* end, bool last,
                      value::Arena& arena, PendingText& out);

// Writes the length in front of a pending text, commits it and returns it.
value::Value KeepText(value::Arena& arena, PendingText t);

// Keys and short values repeat endlessly in Terraform documents ("type",
// "after", "create", "aws_instance"). Every occurrence of such a text shares
// the first one's bytes: the copy is dropped, and templates walking the
// document compare against a few hot cache lines. Once `max_entries`
// distinct texts are known, new ones are no longer added.
class TextInterner {
 public:
  static constexpr size_t kMaxLength = 64;

  explicit TextInterner(size_t max_entries) : slots_(1024), max_entries_(max_entries) {}

  // The shared value of the pending text: an earlier equal text's, or the
  // text itself, committed (and shared from now on when there is room).
  value::Value Intern(value::Arena& arena, PendingText t) {
    if (t.size > kMaxLength) return KeepText(arena, t);
    const uint64_t h = hash(t.data, t.size);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.text.data() == nullptr) return add(arena, t, h, s);
      if (s.hash == h && s.text == t.view()) return s.value;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view text;
    value::Value value;
  };

  // Reads whole 8-byte words: the arena has free bytes after a pending text.
  static uint64_t hash(const unsigned char* p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull * (n + 1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mix(h ^ load8(p + i));
    if (i < n) h = mix(h ^ (load8(p + i) & (~uint64_t{0} >> (8 * (8 - (n - i))))));
    return h ^ (h >> 31);
  }
  static uint64_t mix(uint64_t h) {
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
  }
  static uint64_t load8(const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
  }

  value::Value add(value::Arena& arena, PendingText t, uint64_t h, Slot& s);
  void grow();

  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t max_entries_;
};

}  // namespace planwarden::parser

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
#include <cstring>
#include <string_view>
#include <vector>

#include "value/arena.h"
#include "value/bytes.h"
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

// Writes the length in front of a pending text, commits it and returns it.
value::Value KeepText(value::Arena& arena, PendingText t);

using value::Load4;
using value::Load8;
using value::SameBytes;

// Keys repeat endlessly in Terraform documents ("type", "after", "change").
// Every occurrence of a key shares the first one's bytes: the copy is never
// made, equal keys are one value (which the reader's shapes rely on), and
// templates walking the document compare against a few hot cache lines.
// Once `max_entries` distinct texts are known, new ones are no longer added.
class TextInterner {
 public:
  static constexpr size_t kMaxLength = 64;

  explicit TextInterner(size_t max_entries) : slots_(1024), max_entries_(max_entries) {}

  // Hash of the n bytes at p, reading whole 8-byte words: the bytes after
  // them up to the next multiple of 8 must be readable (the window's
  // padding, the arena's free space).
  static uint64_t Hash(const unsigned char* p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull * (n + 1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mix(h ^ Load8(p + i));
    if (i < n) h = mix(h ^ (Load8(p + i) & (~uint64_t{0} >> (8 * (8 - (n - i))))));
    return h ^ (h >> 31);
  }

  // The shared value of a text of at most kMaxLength bytes with hash h, or
  // NoValue with `slot` set for Add.
  value::Value Find(const unsigned char* p, size_t n, uint64_t h, size_t& slot) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.text.data() == nullptr) {
        slot = i;
        return value::Value::NoValue();
      }
      if (s.hash == h && s.text.size() == n && SameBytes(s.text.data(), p, n)) return s.value;
    }
  }
  // Shares `v` (the text Find did not find) from now on, when there is
  // room; false when there is not.
  bool Add(size_t slot, uint64_t h, value::Value v) {
    if (used_ >= max_entries_) return false;
    slots_[slot] = {h, v.AsText(), v};
    if (++used_ * 2 > slots_.size()) grow();
    return true;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view text;
    value::Value value;
  };

  static uint64_t mix(uint64_t h) {
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
  }
  void grow();

  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t max_entries_;
};

// Short values repeat too ("create", "aws_instance", a region), but among
// many that never do (ids, names). The texts seen lately, one for each slot
// of a small table by hash: a text equal to the one in its slot shares that
// one's bytes, any other takes the slot. The table stays in the cache and
// follows whatever repeats at the moment.
class RecentTexts {
 public:
  static constexpr size_t kMaxLength = 64;

  RecentTexts() : slots_(kSlots) {}

  value::Value Find(const unsigned char* p, size_t n, uint64_t h, size_t& slot) const {
    slot = h & (kSlots - 1);
    const Slot& s = slots_[slot];
    if (s.hash == h && s.text.size() == n && SameBytes(s.text.data(), p, n)) return s.value;
    return value::Value::NoValue();
  }
  bool Add(size_t slot, uint64_t h, value::Value v) {
    slots_[slot] = {h, v.AsText(), v};
    return true;
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct Slot {
    uint64_t hash = 0;
    std::string_view text;
    value::Value value;
  };
  std::vector<Slot> slots_;
};

}  // namespace planwarden::parser

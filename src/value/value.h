// The value model shared by input documents and template execution.
//
// A Value is an 8-byte handle. Numbers are stored as the double itself; every
// other kind lives in the quiet-NaN space of the double: a 3-bit tag and a
// 48-bit payload (a small integer, a constant, or a pointer into an Arena).
// Copying a Value never copies the data it refers to. Values are immutable
// once built, so any number of threads may read them at once; whoever owns
// the Arena must keep it alive while the values are in use.
//
// Representation of the referenced data (all in an Arena or static storage):
//   text      a LEB128 length followed by the bytes (see TextRep below)
//   list      ListRep: a count followed by the elements
//   text list ListRep whose elements are all texts
//   object    ObjectRep: a count followed by members sorted by key, unique
//             (value/keys.h has the order and which of equal keys stays)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "value/bytes.h"

namespace planwarden::value {

class Arena;

enum class Kind : uint8_t {
  kNoValue,  // a key an object does not have
  kNothing,  // JSON null, the literal nil
  kBool,
  kNumber,   // 64-bit float (every JSON number)
  kInteger,  // 64-bit signed integer (literals and function results)
  kText,
  kList,      // JSON arrays and list results
  kTextList,  // results of split, keys, regexFindAll
  kObject,    // JSON objects and dict results
};

const char* KindName(Kind k);

struct Member;

class Value {
 public:
  constexpr Value() : bits_(kTagBase) {}  // no value

  static constexpr Value NoValue() { return Value(kTagBase | kSpecialNoValue); }
  static constexpr Value Nothing() { return Value(kTagBase | kSpecialNothing); }
  static constexpr Value Bool(bool b) {
    return Value(kTagBase | (b ? kSpecialTrue : kSpecialFalse));
  }
  // The never-filled list and text list: empty, but shown as "(nil)" by debug.
  static constexpr Value NilList() { return Value(kTagBase | kSpecialNilList); }
  static constexpr Value NilTextList() { return Value(kTagBase | kSpecialNilTextList); }
  static Value Number(double d) {
    uint64_t b = std::bit_cast<uint64_t>(d);
    if (d != d) b = kCanonicalNaN;
    return Value(b);
  }
  // Integers that fit in 48 bits are stored inline; others are boxed in `arena`.
  static Value Integer(int64_t i, Arena& arena);
  static bool FitsInline(int64_t i) { return i >= -(int64_t{1} << 47) && i < (int64_t{1} << 47); }
  static Value SmallInteger(int64_t i) {  // requires FitsInline(i)
    return Value(kTagBase | (kTagIntSmall << kTagShift) |
                 (static_cast<uint64_t>(i) & kPayloadMask));
  }
  // A text whose bytes are already laid out as a TextRep (see below).
  static Value TextAt(const unsigned char* rep) { return Tagged(kTagText, rep); }
  static Value ListAt(const struct ListRep* rep) { return Tagged(kTagList, rep); }
  static Value TextListAt(const struct ListRep* rep) { return Tagged(kTagTextList, rep); }
  static Value ObjectAt(const struct ObjectRep* rep) { return Tagged(kTagObject, rep); }

  Kind kind() const;
  bool is(Kind k) const { return kind() == k; }
  bool IsNoValue() const { return bits_ == (kTagBase | kSpecialNoValue); }
  bool IsObject() const { return (bits_ >> kTagShift) == ((kTagBase >> kTagShift) | kTagObject); }
  bool IsText() const { return (bits_ >> kTagShift) == ((kTagBase >> kTagShift) | kTagText); }
  bool IsNothing() const { return bits_ == (kTagBase | kSpecialNothing); }
  // Never-filled list or text list (kind kList / kTextList, size 0).
  bool IsNilList() const {
    return bits_ == (kTagBase | kSpecialNilList) || bits_ == (kTagBase | kSpecialNilTextList);
  }

  // Truth: false, zero, nothing, no value and empty texts, lists and objects
  // are false; everything else is true.
  bool Truthy() const;

  bool AsBool() const { return bits_ == (kTagBase | kSpecialTrue); }
  double AsNumber() const { return std::bit_cast<double>(bits_); }
  int64_t AsInteger() const;
  std::string_view AsText() const;          // kind kText
  std::span<const Value> Items() const;     // kind kList or kTextList
  std::span<const Member> Members() const;  // kind kObject, sorted by key
  // Object field lookup by binary search; NoValue() when absent.
  Value Find(std::string_view key) const;
  // The same, trying first the members a hint names (where the key was in
  // objects met before at the same place): no search when it is there.
  // `hint` holds four member indexes of 16 bits, the latest in the low
  // bits, so that places that meet objects of a few shapes in turn (a list
  // of resources, some with an index or a module, others without) rarely
  // search; a key found elsewhere becomes the latest, one absent leaves the
  // hint as it was. kNoHint names no member.
  static constexpr uint64_t kNoHint = ~uint64_t{0};
  Value Find(std::string_view key, uint64_t& hint) const;

  // Asks the processor to start loading what the value refers to (the first
  // lines of a list's items or an object's members), for walks that will
  // reach it soon; for an object also the lines before it. The JSON reader
  // writes a container after everything in it, so those hold the objects of
  // its last members: for a resource of a plan, its change and the after
  // inside that. Does nothing for scalars; a prefetch never faults, wherever
  // it points.
  static constexpr int kPrefetchBehind = 8;  // lines of 64 bytes
  void Prefetch() const {
    if (!tagged() || tag() < kTagList) return;
    const auto p = reinterpret_cast<uintptr_t>(pointer());
    prefetchLine(p);
    prefetchLine(p + 64);
    if (tag() != kTagObject) return;
    for (int k = 1; k <= kPrefetchBehind; ++k) prefetchLine(p - 64 * static_cast<uintptr_t>(k));
  }

  // The memory the value refers to directly (in an arena or static storage),
  // or null for numbers, small integers and constants.
  const void* Referenced() const { return tagged() && tag() >= kTagIntBoxed ? pointer() : nullptr; }

  // The same value with what it refers to copied to `to` (for a value
  // whose Referenced() is not null).
  Value MovedTo(const void* to) const { return Tagged(tag(), to); }

  uint64_t bits() const { return bits_; }
  static constexpr Value FromBits(uint64_t b) { return Value(b); }
  friend bool operator==(Value a, Value b) { return a.bits_ == b.bits_; }  // identity

 private:
  static constexpr uint64_t kTagBase = 0xFFF8'0000'0000'0000ull;
  static constexpr uint64_t kCanonicalNaN = 0x7FF8'0000'0000'0000ull;
  static constexpr int kTagShift = 48;
  static constexpr uint64_t kPayloadMask = (uint64_t{1} << 48) - 1;
  static constexpr uint64_t kTagSpecial = 0, kTagIntSmall = 1, kTagIntBoxed = 2, kTagText = 3,
                            kTagList = 4, kTagTextList = 5, kTagObject = 6;
  static constexpr uint64_t kSpecialNoValue = 0, kSpecialNothing = 1, kSpecialFalse = 2,
                            kSpecialTrue = 3, kSpecialNilList = 4, kSpecialNilTextList = 5;

  explicit constexpr Value(uint64_t bits) : bits_(bits) {}
  // An instruction of its own: g++ drops a run of __builtin_prefetch in a
  // branch where nothing else happens.
#if defined(__x86_64__)
  static void prefetchLine(uintptr_t address) { asm volatile("prefetcht0 (%0)" : : "r"(address)); }
#elif defined(__aarch64__)
  static void prefetchLine(uintptr_t address) { asm volatile("prfm pldl1keep, [%0]" : : "r"(address)); }
#else
  static void prefetchLine(uintptr_t address) {
    __builtin_prefetch(reinterpret_cast<const void*>(address));
  }
#endif
  static Value findFrom(std::span<const Member> m, std::string_view key, uint64_t& hint);
  static Value Tagged(uint64_t tag, const void* p) {
    return Value(kTagBase | (tag << kTagShift) | (reinterpret_cast<uintptr_t>(p) & kPayloadMask));
  }
  bool tagged() const { return (bits_ & kTagBase) == kTagBase; }
  uint64_t tag() const { return (bits_ >> kTagShift) & 7; }
  const void* pointer() const { return reinterpret_cast<const void*>(bits_ & kPayloadMask); }

  friend class Arena;
  uint64_t bits_;
};
static_assert(sizeof(Value) == 8);

struct Member {
  Value key;  // always a text
  Value value;
};

// A count followed directly by `count` elements.
struct ListRep {
  uint64_t count;
  const Value* items() const { return reinterpret_cast<const Value*>(this + 1); }
  Value* items() { return reinterpret_cast<Value*>(this + 1); }
};

// A count followed directly by `count` members, sorted by key bytes, keys unique.
struct ObjectRep {
  uint64_t count;
  const Member* members() const { return reinterpret_cast<const Member*>(this + 1); }
  Member* members() { return reinterpret_cast<Member*>(this + 1); }
};

// TextRep layout: LEB128 length (1 to 10 bytes, 7 bits each, low bits first,
// high bit = more), then the bytes. No alignment is required.
namespace textrep {
// Bytes needed for the length prefix of a text of n bytes.
size_t PrefixSize(uint64_t n);
// Writes the prefix at p and returns the number of bytes written.
size_t WritePrefix(unsigned char* p, uint64_t n);
inline std::string_view Read(const unsigned char* p) {
  uint64_t n = 0;
  int shift = 0;
  while (*p & 0x80) {
    n |= uint64_t{*p & 0x7Fu} << shift;
    shift += 7;
    ++p;
  }
  n |= uint64_t{*p} << shift;
  return std::string_view(reinterpret_cast<const char*>(p + 1), n);
}
}  // namespace textrep

// The accessors every walk of a document runs, inline.

inline Kind Value::kind() const {
  if (!tagged()) return Kind::kNumber;
  switch (tag()) {
    case kTagSpecial:
      switch (bits_ & kPayloadMask) {
        case kSpecialNothing:
          return Kind::kNothing;
        case kSpecialFalse:
        case kSpecialTrue:
          return Kind::kBool;
        case kSpecialNilList:
          return Kind::kList;
        case kSpecialNilTextList:
          return Kind::kTextList;
        default:
          return Kind::kNoValue;
      }
    case kTagIntSmall:
    case kTagIntBoxed:
      return Kind::kInteger;
    case kTagText:
      return Kind::kText;
    case kTagList:
      return Kind::kList;
    case kTagTextList:
      return Kind::kTextList;
    case kTagObject:
      return Kind::kObject;
    default:
      return Kind::kNoValue;
  }
}

inline bool Value::Truthy() const {
  // Booleans first: conditions mostly test the result of a comparison.
  if (bits_ == (kTagBase | kSpecialTrue)) return true;
  if (bits_ == (kTagBase | kSpecialFalse)) return false;
  switch (kind()) {
    case Kind::kNoValue:
    case Kind::kNothing:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kNumber:
      return AsNumber() != 0;
    case Kind::kInteger:
      return AsInteger() != 0;
    case Kind::kText:
      return !AsText().empty();
    case Kind::kList:
    case Kind::kTextList:
      return !Items().empty();
    case Kind::kObject:
      return !Members().empty();
  }
  return false;
}

inline std::string_view Value::AsText() const {
  const auto* p = static_cast<const unsigned char*>(pointer());
  if (*p < 0x80) return {reinterpret_cast<const char*>(p + 1), *p};  // most texts
  return textrep::Read(p);
}

inline std::span<const Value> Value::Items() const {
  if (IsNilList()) return {};
  const auto* rep = static_cast<const ListRep*>(pointer());
  return {rep->items(), static_cast<size_t>(rep->count)};
}

inline std::span<const Member> Value::Members() const {
  const auto* rep = static_cast<const ObjectRep*>(pointer());
  return {rep->members(), static_cast<size_t>(rep->count)};
}

// Whether two texts hold the same bytes; short ones, as keys are, without a
// call.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 32) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  return SameBytes(a.data(), b.data(), a.size());
}

inline Value Value::Find(std::string_view key, uint64_t& hint) const {
  std::span<const Member> m = Members();
  const size_t latest = hint & 0xFFFF, before = (hint >> 16) & 0xFFFF;
  if (latest < m.size() && SameText(m[latest].key.AsText(), key)) return m[latest].value;
  if (before < m.size() && SameText(m[before].key.AsText(), key)) return m[before].value;
  return findFrom(m, key, hint);
}

// Values with static storage, for constants: the text "", and a list and an
// object that were filled with nothing (unlike NilList(), debug shows the
// list as "[]interface {}{}").
Value EmptyText();
Value EmptyList();
Value EmptyObject();

}  // namespace planwarden::value

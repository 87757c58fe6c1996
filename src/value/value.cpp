/*
 * Out-of-line parts of Value: kind names, boxing of integers too wide to store inline, member
 * lookup by binary search over an object's sorted keys, and the slower half of hinted lookup. The
 * inline Find tries the two latest hint slots, and findFrom tries the other two, then searches and
 * updates the hint. It also holds the LEB128 length prefixes that textrep::Read decodes, and the
 * static empty constants.
 */
#include "value/value.h"

#include "value/arena.h"
#include "value/keys.h"

namespace planwarden::value {

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kNoValue:
      return "no value";
    case Kind::kNothing:
      return "nothing";
    case Kind::kBool:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kInteger:
      return "integer";
    case Kind::kText:
      return "text";
    case Kind::kList:
      return "list";
    case Kind::kTextList:
      return "text list";
    case Kind::kObject:
      return "object";
  }
  // Reached only for a Kind outside its enumerators.
  return "?";
}

Value Value::Integer(int64_t i, Arena& arena) {
  if (FitsInline(i)) return SmallInteger(i);
  auto* box = static_cast<int64_t*>(arena.Allocate(sizeof(int64_t)));
  *box = i;
  return Tagged(kTagIntBoxed, box);
}

int64_t Value::AsInteger() const {
  // Example: the 48-bit payload 0xFFFF'FFFF'FFFF shifted left 16, then right 16 arithmetically,
  // gives -1.
  if (tag() == kTagIntBoxed) return *static_cast<const int64_t*>(pointer());
  // Sign-extend the 48-bit payload.
  return static_cast<int64_t>(bits_ << 16) >> 16;
}

namespace {

// Index of `key` in the sorted members m, or m.size() when absent.
size_t searchKey(std::span<const Member> m, std::string_view key) {
  size_t lo = 0, hi = m.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    // Keys are unique, so the first equal key met is the only one.
    int c = CompareKeys(m[mid].key.AsText(), key);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return m.size();
}
}  // namespace

Value Value::Find(std::string_view key) const {
  std::span<const Member> m = Members();
  size_t i = searchKey(m, key);
  return i < m.size() ? m[i].value : NoValue();
}

// The two older members the hint names, then the search. A member found
// becomes the latest; the others keep their order behind it.
Value Value::findFrom(std::span<const Member> m, std::string_view key, uint64_t& hint) {
  // Slots 0 and 1 were already tried by the inline Find. Example: slots [a,b,c,d] with a hit on c
  // (k=2) give [c,a,b,d]; a hit on d gives [d,a,b,c].
  for (int k = 2; k < 4; ++k) {
    const size_t at = (hint >> (16 * k)) & 0xFFFF;
    if (at < m.size() && SameText(m[at].key.AsText(), key)) {
      const uint64_t newer = hint & ((uint64_t{1} << (16 * k)) - 1);
      const uint64_t older = k == 3 ? 0 : hint & ~((uint64_t{1} << (16 * (k + 1))) - 1);
      hint = older | (newer << 16) | at;
      return m[at].value;
    }
  }
  size_t i = searchKey(m, key);
  if (i == m.size()) return NoValue();
  // Indexes past 16 bits are not kept: such objects are searched.
  if (i < 0xFFFF) hint = (hint << 16) | static_cast<uint64_t>(i);
  return m[i].value;
}

namespace textrep {
// Example: n=300 needs two bytes, since 300>>7 is 2, below 0x80.
size_t PrefixSize(uint64_t n) {
  size_t k = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++k;
  }
  return k;
}

size_t WritePrefix(unsigned char* p, uint64_t n) {
  size_t k = 0;
  while (n >= 0x80) {
    p[k++] = static_cast<unsigned char>(n | 0x80);
    n >>= 7;
  }
  p[k++] = static_cast<unsigned char>(n);
  return k;
}
}  // namespace textrep

Value EmptyText() {
  // A single zero length byte, followed by no bytes.
  static const unsigned char kEmpty[1] = {0};
  return Value::TextAt(kEmpty);
}

Value EmptyList() {
  // Unlike NilList(), this is a pointer to a count of zero, so Referenced() is not null.
  static constexpr ListRep kEmpty{0};
  return Value::ListAt(&kEmpty);
}

Value EmptyObject() {
  static constexpr ObjectRep kEmpty{0};
  return Value::ObjectAt(&kEmpty);
}

}  // namespace planwarden::value

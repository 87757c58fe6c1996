#include "parser/reader.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "parser/string_decode.h"

namespace planwarden::parser {

namespace {

using value::Member;
using value::Value;

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline unsigned char* skipSpace(unsigned char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

// Shared by every empty list and object.
constexpr value::ListRep kEmptyList{0};
constexpr value::ObjectRep kEmptyObject{0};

// A member waiting for its object to close, with its key's bytes at hand.
struct Entry {
  std::string_view key;
  Member member;
};

// Byte-wise, like value::CompareText, but inline: objects are sorted as they
// close, and most keys differ in their first bytes.
inline int compareKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Sorts entries by key, keeping the order of equal keys, then keeps only the
// last of each run of equal keys. Returns how many remain at the front. Most
// objects arrive sorted or nearly so and are small: those take no allocation.
size_t sortEntries(std::span<Entry> e) {
  bool sorted = true, unique = true;
  for (size_t i = 1; i < e.size() && sorted; ++i) {
    int c = compareKeys(e[i - 1].key, e[i].key);
    sorted = c <= 0;
    unique = unique && c != 0;
  }
  if (sorted && unique) return e.size();
  if (!sorted) {
    auto less = [](const Entry& a, const Entry& b) { return compareKeys(a.key, b.key) < 0; };
    if (e.size() <= 32) {
      for (size_t i = 1; i < e.size(); ++i) {
        Entry x = e[i];
        size_t j = i;
        for (; j > 0 && less(x, e[j - 1]); --j) e[j] = e[j - 1];
        e[j] = x;
      }
    } else {
      std::stable_sort(e.begin(), e.end(), less);
    }
  }
  size_t out = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (i + 1 < e.size() && e[i + 1].key == e[i].key) continue;
    e[out++] = e[i];
  }
  return out;
}

inline uint32_t load4(const void* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Keys and short values repeat endlessly in Terraform documents ("type",
// "after", "create", "aws_instance"). Every occurrence of such a text is made
// to share the first one's bytes, so that templates walking the document
// compare against a few hot cache lines instead of touching the document
// wherever each text happened to stand. Once `max_entries` distinct texts
// are known, new ones are no longer added (unique ids would only fill it).
class TextInterner {
 public:
  explicit TextInterner(size_t max_entries) : slots_(1024), max_entries_(max_entries) {}

  Value Intern(Value k, std::string_view text) {
    if (text.size() > kMaxLength) return k;
    uint64_t h = hash(text);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.text.data() == nullptr) {
        if (used_ >= max_entries_) return k;
        s = {h, text, k};
        if (++used_ * 2 > slots_.size()) grow();
        return k;
      }
      if (s.hash == h && s.text == text) return s.key;
    }
  }

 private:
  static constexpr size_t kMaxLength = 64;
  struct Slot {
    uint64_t hash = 0;
    std::string_view text;
    Value key;
  };

  static uint64_t hash(std::string_view t) {
    uint64_t h = 0xcbf29ce484222325ull ^ t.size();
    for (unsigned char c : t) h = (h ^ c) * 0x100000001b3ull;
    return h ^ (h >> 29);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.text.data() == nullptr) continue;
      size_t i = s.hash & mask;
      while (slots_[i].text.data() != nullptr) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t max_entries_;
};

class Reader {
 public:
  Reader(unsigned char* bytes, size_t size, value::Arena& arena)
      : p_(bytes), end_(bytes + size), arena_(arena), strings_(bytes, arena) {}

  bool Run(Value& root);

 private:
  struct Frame {
    size_t base;  // where this container's entries start on items_ / members_
    bool object;
  };

  bool open();
  bool key();
  bool scalar(Value& v);
  bool number(Value& v);
  bool literal(const char* word, size_t n, Value v, Value& out);
  Value object(size_t base);
  bool place(Value v, Value& root, bool& done);
  Value close();

  unsigned char* p_;
  unsigned char* end_;
  value::Arena& arena_;
  StringDecoder strings_;
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  std::vector<Entry> members_;
  std::string_view unused_;  // the bytes of texts that are not keys
  TextInterner keys_{size_t{1} << 20};
  TextInterner values_{size_t{1} << 15};
};

bool Reader::Run(Value& root) {
  p_ = skipSpace(p_);
  for (;;) {
    Value v;
    if (*p_ == '{' || *p_ == '[') {
      if (!open()) return false;
      const bool object = frames_.back().object;
      if (*p_ != (object ? '}' : ']')) {
        if (object && !key()) return false;
        continue;  // the first entry's value starts here
      }
      ++p_;
      v = close();
    } else if (!scalar(v)) {
      return false;
    }
    bool done = false;
    if (!place(v, root, done)) return false;
    if (done) return skipSpace(p_) == end_;
  }
}

// Stores the finished value v in its container and consumes what follows:
// closing brackets (each finishing another value) up to a comma, after which
// the next value starts; or, outside any container, sets `done`.
bool Reader::place(Value v, Value& root, bool& done) {
  for (;;) {
    if (frames_.empty()) {
      root = v;
      done = true;
      return true;
    }
    const bool object = frames_.back().object;
    if (object) {
      members_.back().member.value = v;
    } else {
      items_.push_back(v);
    }
    p_ = skipSpace(p_);
    if (*p_ == ',') {
      p_ = skipSpace(p_ + 1);
      return !object || key();
    }
    if (*p_ != (object ? '}' : ']')) return false;
    ++p_;
    v = close();
  }
}

// At '{' or '[': pushes a frame and moves to the first non-space byte inside.
bool Reader::open() {
  if (frames_.size() == kMaxDepth) return false;
  const bool object = *p_ == '{';
  frames_.push_back({object ? members_.size() : items_.size(), object});
  p_ = skipSpace(p_ + 1);
  return true;
}

// A key, the colon and the space after it; pushes the member.
bool Reader::key() {
  Value k;
  std::string_view text;
  if (*p_ != '"' || !strings_.Decode(p_, k, text)) return false;
  p_ = skipSpace(p_);
  if (*p_ != ':') return false;
  p_ = skipSpace(p_ + 1);
  members_.push_back({text, {keys_.Intern(k, text), Value()}});
  return true;
}

// Builds the innermost container from its entries and pops it.
Value Reader::close() {
  const Frame f = frames_.back();
  frames_.pop_back();
  if (f.object) {
    Value v = object(f.base);
    members_.resize(f.base);
    return v;
  }
  std::span<const Value> items(items_.data() + f.base, items_.size() - f.base);
  Value v = items.empty() ? Value::ListAt(&kEmptyList) : arena_.List(items);
  items_.resize(f.base);
  return v;
}

Value Reader::object(size_t base) {
  std::span<Entry> e(members_.data() + base, members_.size() - base);
  if (e.empty()) return Value::ObjectAt(&kEmptyObject);
  const size_t n = sortEntries(e);
  auto* rep = static_cast<value::ObjectRep*>(
      arena_.Allocate(sizeof(value::ObjectRep) + n * sizeof(Member), alignof(value::ObjectRep)));
  rep->count = n;
  Member* out = rep->members();
  for (size_t i = 0; i < n; ++i) out[i] = e[i].member;
  return Value::ObjectAt(rep);
}

bool Reader::scalar(Value& v) {
  switch (*p_) {
    case '"':
      if (!strings_.Decode(p_, v, unused_)) return false;
      v = values_.Intern(v, unused_);
      return true;
    case 't':
      return literal("true", 4, Value::Bool(true), v);
    case 'f':
      return literal("false", 5, Value::Bool(false), v);
    case 'n':
      return literal("null", 4, Value::Nothing(), v);
    default:
      return number(v);
  }
}

// The padding after the document makes the comparison safe at its end.
bool Reader::literal(const char* word, size_t n, Value v, Value& out) {
  if (load4(p_ + n - 4) != load4(word + n - 4) || *p_ != *word) return false;
  p_ += n;
  out = v;
  return true;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? checked here; the value is
// then computed directly for short integers and by fast_float otherwise.
bool Reader::number(Value& v) {
  unsigned char* p = p_;
  const bool negative = *p == '-';
  if (negative) ++p;
  const unsigned char* digits = p;
  uint64_t mantissa = 0;
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    for (; isDigit(*p); ++p) mantissa = mantissa * 10 + (*p - '0');
  } else {
    return false;
  }
  const bool integer = *p != '.' && *p != 'e' && *p != 'E';
  if (integer && p - digits <= 15) {  // below 2^53: exact as a double
    double d = static_cast<double>(mantissa);
    v = Value::Number(negative ? -d : d);
    p_ = p;
    return true;
  }
  if (*p == '.') {
    if (!isDigit(*++p)) return false;
    while (isDigit(*p)) ++p;
  }
  if (*p == 'e' || *p == 'E') {
    if (*++p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
  }
  double d;
  const char* first = reinterpret_cast<const char*>(p_);
  const char* last = reinterpret_cast<const char*>(p);
  fast_float::from_chars_result r = fast_float::from_chars(first, last, d);
  if (r.ec != std::errc() || r.ptr != last || std::isinf(d)) return false;
  v = Value::Number(d);
  p_ = p;
  return true;
}

}  // namespace

bool decodeJSON(unsigned char* bytes, size_t size, value::Arena& arena, value::Value& root) {
  Reader reader(bytes, size, arena);
  return reader.Run(root);
}

}  // namespace planwarden::parser

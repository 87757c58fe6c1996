#include "parser/json_reader.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parser/json_bytes.h"
#include "parser/json_split.h"
#include "value/keys.h"

namespace planwarden::parser {

namespace {

using value::Member;
using value::Value;

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline const unsigned char* skipSpace(const unsigned char* p) {
  while (*p <= ' ' && isSpace(*p)) ++p;  // one comparison where there is none
  return p;
}

// The first byte at or after r that is a quote, a backslash, a control
// character or not ASCII; the padding after the window ends every scan.
inline const unsigned char* scanPlain(const unsigned char* r) {
  for (;;) {
#if defined(__x86_64__)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    __m128i q = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    __m128i b = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
    __m128i c = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(q, b), c));
#else
    const uint32_t m = PlainEndMask16(r);
#endif
    if (m != 0) return r + __builtin_ctz(static_cast<unsigned>(m));
    r += 16;
  }
}

// The word's bytes at p: 4 of them compared at once, the first byte again
// for "false". The padding after the window makes the loads safe.
inline bool isWord(const unsigned char* p, const char* word, size_t n) {
  return Load4(p + n - 4) == Load4(word + n - 4) && *p == static_cast<unsigned char>(*word);
}

}  // namespace

Reader::Reader(Window& in, value::Arena& arena)
    : in_(in),
      arena_(arena),
      decode_(TextDecoder()),
      p_(in.begin()),
      end_(in.end()),
      last_(in.last()) {}

void Reader::SplitAt(uint64_t offset, SplitHelper* helper) {
  split_offset_ = offset;
  helper_ = helper;
  split_ = in_.At(offset);
}

Status Reader::Run() {
  for (;;) {
    Status s = steps();
    if (s != Status::kMore) return s;
    refill();
  }
}

Status Reader::RunFromSplit(const std::atomic<bool>* stop) {
  loose_mode_ = true;
  stop_ = stop;
  loose_.push_back({});
  state_ = State::kLooseEntry;
  for (;;) {
    Status s = steps();
    if (s != Status::kMore) return s;
    if (stop_->load(std::memory_order_relaxed)) return Status::kFail;
    refill();
  }
}

[[gnu::cold, gnu::noinline]] Status Reader::fail(const unsigned char* p, Stop stop) {
  failure_ = {in_.Offset(p), stop, frames_.empty()};
  return Status::kFail;
}

void Reader::refill() {
  p_ = in_.Refill(p_);
  end_ = in_.end();
  last_ = in_.last();
  if (helper_ != nullptr) split_ = in_.At(split_offset_);
}

// Whether the string at p is `text` as it stands, all of it in the window.
inline bool Reader::expectedText(const unsigned char* p, std::string_view text) const {
  const size_t n = text.size();
  return static_cast<size_t>(end_ - p) > n + 1 && p[n + 1] == '"' && *p == '"' &&
         SameBytes(text.data(), p + 1, n);
}

// The value of a text read by text(): shared with an equal earlier one
// where the table knows one, else kept in the arena. `shared` tells whether
// it is the one value of its text from now on.
template <class Table>
Value Reader::keep(Table& table, Text t, bool* shared) {
  if (t.size == 0) {
    if (shared != nullptr) *shared = true;
    return value::EmptyText();
  }
  auto make = [&] {
    if (t.pending) return KeepText(arena_, {const_cast<unsigned char*>(t.data), t.size});
    return arena_.Text({reinterpret_cast<const char*>(t.data), t.size});
  };
  if (t.size > Table::kMaxLength) return make();
  const uint64_t h = TextInterner::Hash(t.data, t.size);
  size_t slot = 0;
  Value v = table.Find(t.data, t.size, h, slot);
  if (v.IsNoValue()) {
    v = make();
    if (!table.Add(slot, h, v)) return v;
  }
  if (shared != nullptr) *shared = true;
  return v;
}

// The state machine, one label for each state. A token cut by the end of
// the window leaves with kMore and p_ at its first byte, to be read again
// once the window holds more; the state says where to come back. One
// function, past the size limit: the states jump to each other with goto,
// keeping the hot loop free of calls and of a dispatch on every token.
// NOLINTNEXTLINE(readability-function-size)
Status Reader::steps() {
  const unsigned char* p = p_;
  Value v;
  Text t{};
  switch (state_) {
    case State::kValue:
      goto value;
    case State::kOpened:
      goto opened;
    case State::kKey:
      goto key;
    case State::kAfter:
      goto after;
    case State::kEnd:
      goto end;
    case State::kLooseEntry:
      goto loose_entry;
  }

value:
  p = skipSpace(p);
  switch (*p) {
    case '{':
    case '[': {
      if (frames_.size() == kMaxDepth) return fail(p, Stop::kDepth);
      if (loose_mode_) {
        deepest_open_ = std::max(deepest_open_, static_cast<ptrdiff_t>(frames_.size()) -
                                                    static_cast<ptrdiff_t>(loose_.size() - 1));
      }
      const bool object = *p == '{';
      Shape** first = &spare_first_;
      if (!frames_.empty()) {
        const Frame& parent = frames_.back();
        if (!parent.object) {
          first = parent.first;
        } else if (parent.shape != nullptr) {
          first = &parent.shape->value_first;
        }
      }
      frames_.push_back({static_cast<uint32_t>(object ? members_.size() : items_.size()), object,
                         object ? shapes_.Root() : nullptr, first});
      ++p;
      goto opened;
    }
    case '"': {
      // A member's text is often the one it had in the last object of the
      // same kind ("managed", the provider, the type).
      Shape* member = frames_.empty() || !frames_.back().object ? nullptr : frames_.back().shape;
      if (member != nullptr && !member->last_bytes.empty() && expectedText(p, member->last_bytes)) {
        v = member->last_text;
        p += member->last_bytes.size() + 2;
        goto place;
      }
      const unsigned char* q = p;
      Status s = text(q, t);
      if (s != Status::kOk) {
        if (s == Status::kFail) return fail(p, Stop::kValue);
        p_ = p;
        state_ = State::kValue;
        return s;
      }
      v = keep(values_, t);
      if (member != nullptr) {
        member->last_text = v;
        member->last_bytes = t.pending ? std::string_view() : v.AsText();
      }
      p = q;
      goto place;
    }
    case 't':
      if (!isWord(p, "true", 4)) break;
      v = Value::Bool(true);
      p += 4;
      goto place;
    case 'f':
      if (!isWord(p, "false", 5)) break;
      v = Value::Bool(false);
      p += 5;
      goto place;
    case 'n':
      if (!isWord(p, "null", 4)) break;
      v = Value::Nothing();
      p += 4;
      goto place;
    default: {
      const unsigned char* q = p;
      Status s = number(q, v);
      if (s != Status::kOk) {
        if (s == Status::kFail) return fail(p, Stop::kValue);
        p_ = p;
        state_ = State::kValue;
        return s;
      }
      p = q;
      goto place;
    }
  }
  // A word that does not match: perhaps only cut short.
  if (!last_ && end_ - p < 5) {
    p_ = p;
    state_ = State::kValue;
    return Status::kMore;
  }
  return fail(p, Stop::kValue);

place:
  if (frames_.empty()) {
    if (loose_mode_) {
      if (loose_.back().kind == Loose::kObject) {
        members_.back().member.value = v;
      } else {
        items_.push_back(v);
      }
      goto after;
    }
    root_ = v;
    goto end;
  }
  if (frames_.back().object) {
    members_.back().member.value = v;
  } else {
    items_.push_back(v);
  }

after:
  p = skipSpace(p);
  if (frames_.empty()) {  // only on the helper's side: in a loose container
    if (*p == ',') {
      ++p;
      if (loose_.back().kind == Loose::kObject) goto key;
      if (loose_.back().kind == Loose::kList) goto value;
      goto loose_entry;
    }
    if (*p == '}' || *p == ']') {
      if (!closeLoose(*p == '}')) return Status::kFail;
      ++p;
      goto after;
    }
    if (p == end_ && last_) return Status::kOk;
  } else if (*p == ',') {
    if (p + 1 == split_ && takeOver()) return Status::kOk;
    ++p;
    if (frames_.back().object) goto key;
    goto value;
  } else if (*p == (frames_.back().object ? '}' : ']')) {
    ++p;
    v = close();
    goto place;
  }
  if (cut(p)) {
    p_ = p;
    state_ = State::kAfter;
    return Status::kMore;
  }
  return fail(p, !frames_.empty() && frames_.back().object ? Stop::kNextMember : Stop::kNextItem);

opened:
  p = skipSpace(p);
  if (*p == (frames_.back().object ? '}' : ']')) {
    ++p;
    v = close();
    goto place;
  }
  if (cut(p)) {
    p_ = p;
    state_ = State::kOpened;
    return Status::kMore;
  }
  if (!frames_.back().object) goto value;

key:
  p = skipSpace(p);
  {
    Frame* f = frames_.empty() ? nullptr : &frames_.back();  // none in a loose object
    Shape* s = f != nullptr ? f->shape : nullptr;
    if (s != nullptr) {
      Shape* guess = s->count == 0 ? *f->first : s->taken;
      if (guess != nullptr && guess->plain && expectedText(p, guess->text)) {
        const unsigned char* c = skipSpace(p + guess->text.size() + 2);
        if (*c == ':') {
          followKey(*f, guess);
          members_.push_back({guess->text, {guess->key, Value()}});
          p = c + 1;
          goto value;
        }
      }
    }
    const unsigned char* q = p;
    Status st = *p == '"' ? text(q, t) : cut(p) ? Status::kMore : Status::kFail;
    if (st == Status::kOk) {
      q = skipSpace(q);
      if (*q == ':') {
        bool shared = false;
        Value k = keep(keys_, t, &shared);
        if (s != nullptr) followKey(*f, shared ? shapes_.Child(s, k) : nullptr);
        members_.push_back({k.AsText(), {k, Value()}});
        p = q + 1;
        goto value;
      }
      st = cut(q) ? Status::kMore : Status::kFail;
    }
    if (st == Status::kFail) return fail(p, Stop::kName);
    p_ = p;
    state_ = State::kKey;
    return st;
  }

end:
  p = skipSpace(p);
  if (p == end_) {
    if (last_) return Status::kOk;
    p_ = p;
    state_ = State::kEnd;
    return Status::kMore;
  }
  return fail(p, Stop::kEnd);

loose_entry:
  // The first entry of a loose container tells what it is: a text followed
  // by a colon starts a member, anything else is an item.
  p = skipSpace(p);
  if (cut(p)) {
    p_ = p;
    state_ = State::kLooseEntry;
    return Status::kMore;
  }
  if (*p != '"') {
    loose_.back().kind = Loose::kList;
    goto value;
  }
  {
    const unsigned char* q = p;
    Status s = text(q, t);
    if (s == Status::kOk) {
      const unsigned char* c = skipSpace(q);
      if (*c == ':') {
        loose_.back().kind = Loose::kObject;
        Value k = keep(keys_, t);
        members_.push_back({k.AsText(), {k, Value()}});
        p = c + 1;
        goto value;
      }
      if (!cut(c)) {
        loose_.back().kind = Loose::kList;
        v = keep(values_, t);
        p = q;
        goto place;
      }
      s = Status::kMore;
    }
    p_ = p;
    state_ = State::kLooseEntry;
    return s;
  }
}

// A string's text: a plain one (printable ASCII without escapes, the most
// common by far) is read where it stands in the window, any other decoded
// into the arena's free space.
Status Reader::text(const unsigned char*& p, Text& t) {
  const unsigned char* e = scanPlain(p + 1);
  if (*e == '"') {
    t = {p + 1, static_cast<size_t>(e - (p + 1)), false};
    p = e + 1;
    return Status::kOk;
  }
  PendingText pending;
  Status s = decode_(p, end_, last_, arena_, pending);
  if (s == Status::kOk) t = {pending.data, pending.size, true};
  return s;
}

// Moves an object's shape on by one key, remembering the way for the next
// object of its kind.
void Reader::followKey(Frame& f, Shape* next) {
  if (next != nullptr) {
    if (f.shape->count == 0) {
      *f.first = next;
    } else {
      f.shape->taken = next;
    }
  }
  f.shape = next;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? checked here; the value is
// then computed directly for short integers and by fast_float otherwise. A
// number that reaches the end of the window may go on after it.
Status Reader::number(const unsigned char*& p, Value& v) {
  const unsigned char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const unsigned char* digits = q;
  uint64_t mantissa = 0;
  if (*q == '0') {
    ++q;
  } else if (isDigit(*q)) {
    for (; isDigit(*q); ++q) mantissa = mantissa * 10 + (*q - '0');
  } else {
    return cut(q) ? Status::kMore : Status::kFail;
  }
  const bool integer = *q != '.' && *q != 'e' && *q != 'E';
  if (integer && q - digits <= 15) {  // below 2^53: exact as a double
    if (cut(q)) return Status::kMore;
    double d = static_cast<double>(mantissa);
    v = Value::Number(negative ? -d : d);
    p = q;
    return Status::kOk;
  }
  if (*q == '.') {
    if (!isDigit(*++q)) return cut(q) ? Status::kMore : Status::kFail;
    while (isDigit(*q)) ++q;
  }
  if (*q == 'e' || *q == 'E') {
    if (*++q == '+' || *q == '-') ++q;
    if (!isDigit(*q)) return cut(q) ? Status::kMore : Status::kFail;
    while (isDigit(*q)) ++q;
  }
  if (cut(q)) return Status::kMore;
  double d;
  const char* first = reinterpret_cast<const char*>(p);
  const char* last = reinterpret_cast<const char*>(q);
  fast_float::from_chars_result r = fast_float::from_chars(first, last, d);
  if (r.ec != std::errc() || r.ptr != last || std::isinf(d)) return Status::kFail;
  v = Value::Number(d);
  p = q;
  return Status::kOk;
}

// Builds the innermost container from its entries and pops it.
Value Reader::close() {
  const Frame f = frames_.back();
  frames_.pop_back();
  if (f.object) {
    Value v = object(f);
    members_.resize(f.base);
    return v;
  }
  std::span<const Value> items(items_.data() + f.base, items_.size() - f.base);
  Value v = items.empty() ? value::EmptyList() : arena_.List(items);
  items_.resize(f.base);
  return v;
}

// The members in key order, the later of equal keys kept: in the order
// known for the object's shape, or sorted.
Value Reader::object(const Frame& f) {
  std::span<Entry> e(members_.data() + f.base, members_.size() - f.base);
  if (e.empty()) return value::EmptyObject();
  bool identity = false;
  std::span<const uint32_t> order;
  const bool known = f.shape != nullptr && shapes_.Order(f.shape, e, identity, order);
  size_t n = identity ? e.size() : order.size();
  if (!known) n = value::KeepLastInKeyOrder(e, [](const Entry& m) { return m.key; });
  auto* rep = static_cast<value::ObjectRep*>(
      arena_.Allocate(sizeof(value::ObjectRep) + n * sizeof(Member), alignof(value::ObjectRep)));
  rep->count = n;
  Member* out = rep->members();
  if (known && !identity) {
    for (size_t i = 0; i < n; ++i) out[i] = e[order[i]].member;
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = e[i].member;
  }
  return Value::ObjectAt(rep);
}

}  // namespace planwarden::parser

#include "value/print.h"

#include <cstdint>
#include <vector>

#include "text/number.h"

namespace planwarden::value {

namespace {

struct Frame {
  Value container;
  size_t next;
};

// Counts the bytes a walk would write.
struct Count {
  size_t n = 0;
  size_t size() const { return n; }
  void operator+=(std::string_view s) { n += s.size(); }
  void operator+=(char) { ++n; }
};

// Every element goes through Open, which tells whether the output still
// fits in `cap` bytes: texts, the only pieces of any size, before they are
// appended; the short fixed pieces (scalars, brackets, and the separators
// before them) after. An unbounded walk skips the checks.
template <bool kBounded, typename Out>
bool PutText(Out& out, std::string_view s, size_t cap) {
  if (kBounded && out.size() + s.size() > cap) return false;
  out += s;
  return true;
}

template <bool kBounded, typename Out>
bool Fits(const Out& out, size_t cap) {
  return !kBounded || out.size() <= cap;
}

// Appends a scalar's form, or opens a container and pushes it.
template <bool kBounded, typename Out>
bool Open(Out& out, std::vector<Frame>& stack, Value v, size_t cap) {
  switch (v.kind()) {
    case Kind::kNoValue:
      out += "<no value>";
      break;
    case Kind::kNothing:
      out += "<nil>";
      break;
    case Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      break;
    case Kind::kNumber:
      out += text::FormatNumber(v.AsNumber());
      break;
    case Kind::kInteger:
      out += text::FormatInteger(v.AsInteger());
      break;
    case Kind::kText:
      return PutText<kBounded>(out, v.AsText(), cap);
    case Kind::kList:
    case Kind::kTextList:
      out += '[';
      stack.push_back({v, 0});
      break;
    case Kind::kObject:
      out += "map[";
      stack.push_back({v, 0});
      break;
  }
  return Fits<kBounded>(out, cap);
}

template <bool kBounded, typename Out>
[[gnu::always_inline]] inline bool WalkOn(Out& out, std::vector<Frame>& stack, size_t cap,
                                          size_t ahead);

// The rest of a walk, counted from a copy of the stack before it is
// written: a form that cannot fit is given up without being built, and one
// that fits is finished without further checks.
template <bool kBounded, typename Out>
bool countAhead(Out& out, std::vector<Frame>& stack, size_t cap) {
  std::vector<Frame> rest = stack;
  Count count{out.size()};
  if (!WalkOn<true>(count, rest, cap, SIZE_MAX)) return false;
  return WalkOn<false>(out, stack, SIZE_MAX, SIZE_MAX);
}

// Walks the containers open on `stack` to their ends, writing into `out` (a
// string, or a Count) up to `cap` bytes in all. Once the output passes
// `ahead` at the end of a container, the rest is counted before it is
// written.
template <bool kBounded, typename Out>
[[gnu::always_inline]] inline bool WalkOn(Out& out, std::vector<Frame>& stack, size_t cap,
                                          size_t ahead) {
  while (!stack.empty()) {
    Frame& top = stack.back();
    const size_t i = top.next++;
    if (top.container.kind() == Kind::kObject) {
      std::span<const Member> m = top.container.Members();
      if (i == m.size()) {
        out += ']';
        stack.pop_back();
        if (out.size() > ahead) return countAhead<kBounded>(out, stack, cap);
        continue;
      }
      if (i > 0) out += ' ';
      if (!PutText<kBounded>(out, m[i].key.AsText(), cap)) return false;
      out += ':';
      if (!Open<kBounded>(out, stack, m[i].value, cap)) return false;  // may invalidate `top`
    } else {
      std::span<const Value> items = top.container.Items();
      if (i == items.size()) {
        out += ']';
        stack.pop_back();
        if (out.size() > ahead) return countAhead<kBounded>(out, stack, cap);
        continue;
      }
      if (i > 0) out += ' ';
      if (!Open<kBounded>(out, stack, items[i], cap)) return false;
    }
  }
  return Fits<kBounded>(out, cap);
}

template <bool kBounded>
bool Walk(std::string& out, Value v, size_t cap, size_t ahead) {
  std::vector<Frame> stack;
  return Open<kBounded>(out, stack, v, cap) && WalkOn<kBounded>(out, stack, cap, ahead);
}

// Output written before the rest of a form is counted ahead.
constexpr size_t kWrittenUnchecked = size_t{16} << 20;

}  // namespace

bool AppendPrinted(std::string& out, Value v, size_t limit) {
  const size_t cap = CapAfter(out, limit);
  const size_t ahead = limit > kWrittenUnchecked ? out.size() + kWrittenUnchecked : SIZE_MAX;
  if (Walk<true>(out, v, cap, ahead)) return true;
  if (out.size() > cap) out.resize(cap);  // a short fixed piece may have passed it
  return false;
}

void AppendPrinted(std::string& out, Value v) { (void)Walk<false>(out, v, SIZE_MAX, SIZE_MAX); }

std::string Printed(Value v) {
  std::string out;
  AppendPrinted(out, v);
  return out;
}

}  // namespace planwarden::value

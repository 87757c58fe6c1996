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

// Every element goes through Open, which tells whether the output still
// fits in `cap` bytes: texts, the only pieces of any size, before they are
// appended; the short fixed pieces (scalars, brackets, and the separators
// before them) after. An unbounded walk skips the checks.
template <bool kBounded>
bool PutText(std::string& out, std::string_view s, size_t cap) {
  if (kBounded && out.size() + s.size() > cap) return false;
  out += s;
  return true;
}

template <bool kBounded>
bool Fits(const std::string& out, size_t cap) {
  return !kBounded || out.size() <= cap;
}

// Appends a scalar's form, or opens a container and pushes it.
template <bool kBounded>
bool Open(std::string& out, std::vector<Frame>& stack, Value v, size_t cap) {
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

// The walk, writing into `out` up to `cap` bytes in all.
template <bool kBounded>
bool Walk(std::string& out, Value v, size_t cap) {
  std::vector<Frame> stack;
  if (!Open<kBounded>(out, stack, v, cap)) return false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const size_t i = top.next++;
    if (top.container.kind() == Kind::kObject) {
      std::span<const Member> m = top.container.Members();
      if (i == m.size()) {
        out += ']';
        stack.pop_back();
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
        continue;
      }
      if (i > 0) out += ' ';
      if (!Open<kBounded>(out, stack, items[i], cap)) return false;
    }
  }
  return Fits<kBounded>(out, cap);
}

}  // namespace

bool AppendPrinted(std::string& out, Value v, size_t limit) {
  const size_t cap = limit > SIZE_MAX - out.size() ? SIZE_MAX : out.size() + limit;
  if (Walk<true>(out, v, cap)) return true;
  if (out.size() > cap) out.resize(cap);  // a short fixed piece may have passed it
  return false;
}

void AppendPrinted(std::string& out, Value v) { (void)Walk<false>(out, v, SIZE_MAX); }

std::string Printed(Value v) {
  std::string out;
  AppendPrinted(out, v);
  return out;
}

}  // namespace planwarden::value

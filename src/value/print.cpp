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

// The walk, writing into `out` up to `cap` bytes in all; an unbounded walk
// skips the checks.
template <bool kBounded>
class Printer {
 public:
  Printer(std::string& out, size_t cap) : out_(out), cap_(cap) {}

  bool run(Value v) {
    if (!open(v)) return false;
    while (!stack_.empty()) {
      if (!next()) return false;
    }
    return true;
  }

 private:
  bool fits(size_t n) const { return !kBounded || n <= cap_ - out_.size(); }
  bool put(std::string_view s) {
    if (!fits(s.size())) return false;
    out_.append(s);
    return true;
  }
  bool put(char c) {
    if (!fits(1)) return false;
    out_ += c;
    return true;
  }

  // Appends a scalar's form, or opens a container and pushes it.
  bool open(Value v) {
    switch (v.kind()) {
      case Kind::kNoValue:
        return put("<no value>");
      case Kind::kNothing:
        return put("<nil>");
      case Kind::kBool:
        return put(v.AsBool() ? "true" : "false");
      case Kind::kNumber:
        return put(text::FormatNumber(v.AsNumber()));
      case Kind::kInteger:
        return put(text::FormatInteger(v.AsInteger()));
      case Kind::kText:
        return put(v.AsText());
      case Kind::kList:
      case Kind::kTextList:
        stack_.push_back({v, 0});
        return put('[');
      case Kind::kObject:
        stack_.push_back({v, 0});
        return put("map[");
    }
    return true;
  }

  // The next element of the innermost open container, or its end.
  bool next() {
    Frame& top = stack_.back();
    const size_t i = top.next++;
    if (top.container.kind() == Kind::kObject) {
      std::span<const Member> m = top.container.Members();
      if (i == m.size()) {
        stack_.pop_back();
        return put(']');
      }
      if (i > 0 && !put(' ')) return false;
      const std::string_view key = m[i].key.AsText();
      if (!fits(key.size() + 1)) return false;
      out_.append(key);
      out_ += ':';
      return open(m[i].value);  // may invalidate `top`
    }
    std::span<const Value> items = top.container.Items();
    if (i == items.size()) {
      stack_.pop_back();
      return put(']');
    }
    if (i > 0 && !put(' ')) return false;
    return open(items[i]);
  }

  std::string& out_;
  const size_t cap_;
  std::vector<Frame> stack_;
};

}  // namespace

bool AppendPrinted(std::string& out, Value v, size_t limit) {
  const size_t cap = limit > SIZE_MAX - out.size() ? SIZE_MAX : out.size() + limit;
  return Printer<true>(out, cap).run(v);
}

void AppendPrinted(std::string& out, Value v) { (void)Printer<false>(out, SIZE_MAX).run(v); }

std::string Printed(Value v) {
  std::string out;
  AppendPrinted(out, v);
  return out;
}

}  // namespace planwarden::value

#include "value/print.h"

#include <vector>

#include "text/number.h"

namespace planwarden::value {

namespace {

struct Frame {
  Value container;
  size_t next;
};

// Appends a scalar's form, or opens a container and pushes it.
void Open(std::string& out, std::vector<Frame>& stack, Value v) {
  switch (v.kind()) {
    case Kind::kNoValue: out += "<no value>"; return;
    case Kind::kNothing: out += "<nil>"; return;
    case Kind::kBool: out += v.AsBool() ? "true" : "false"; return;
    case Kind::kNumber: out += text::FormatNumber(v.AsNumber()); return;
    case Kind::kInteger: out += text::FormatInteger(v.AsInteger()); return;
    case Kind::kText: out += v.AsText(); return;
    case Kind::kList:
    case Kind::kTextList:
      out += '[';
      stack.push_back({v, 0});
      return;
    case Kind::kObject:
      out += "map[";
      stack.push_back({v, 0});
      return;
  }
}

}  // namespace

void AppendPrinted(std::string& out, Value v) {
  std::vector<Frame> stack;
  Open(out, stack, v);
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
      out += m[i].key.AsText();
      out += ':';
      Open(out, stack, m[i].value);  // may invalidate `top`
    } else {
      std::span<const Value> items = top.container.Items();
      if (i == items.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (i > 0) out += ' ';
      Open(out, stack, items[i]);
    }
  }
}

std::string Printed(Value v) {
  std::string out;
  AppendPrinted(out, v);
  return out;
}

}  // namespace planwarden::value

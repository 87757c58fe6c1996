#include "value/json_write.h"

#include <cmath>
#include <vector>

#include "text/number.h"

namespace planwarden::value {

namespace {

void appendEscape(std::string& out, uint32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// The code point of the UTF-8 sequence at s[i] and its length; a byte that
// starts no sequence counts as itself (the JSON reader never makes one).
uint32_t decode(std::string_view s, size_t i, size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (n == 1 || i + n > s.size()) {
    *len = 1;
    return b;
  }
  uint32_t c = b & (0x7F >> n);
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *len = n;
  return c;
}

bool escapedRaw(uint32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
         c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}

void appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";  // no JSON form; the reader never makes one
    return;
  }
  // Numbers as plans write them ("1000000", not "1e+06"); exponents only
  // for the very large and very small.
  const double a = std::fabs(d);
  out += a == 0 || (a >= 1e-6 && a < 1e21) ? text::FormatNumberPlain(d) : text::FormatNumber(d);
}

void appendScalar(std::string& out, Value v) {
  switch (v.kind()) {
    case Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      break;
    case Kind::kNumber:
      appendNumber(out, v.AsNumber());
      break;
    case Kind::kInteger:
      out += text::FormatInteger(v.AsInteger());
      break;
    case Kind::kText:
      AppendJSONString(out, v.AsText());
      break;
    default:
      out += "null";
  }
}

void newline(std::string& out, int indent, size_t depth) {
  if (indent == 0) return;
  out += '\n';
  out.append(static_cast<size_t>(indent) * depth, ' ');
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const uint32_t c = decode(text, i, &len);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (escapedRaw(c)) {
      appendEscape(out, c);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

void AppendJSON(std::string& out, Value root, int indent) {
  // A container being written and the index of its next element.
  struct Frame {
    Value v;
    size_t next;
  };
  std::vector<Frame> stack;
  Value v = root;
  for (;;) {
    const Kind k = v.kind();
    const bool is_list = k == Kind::kList || k == Kind::kTextList;
    const size_t size = is_list ? v.Items().size() : k == Kind::kObject ? v.Members().size() : 0;
    if (is_list || k == Kind::kObject) {
      out += is_list ? '[' : '{';
      if (size == 0) {
        out += is_list ? ']' : '}';
      } else {
        stack.push_back({v, 0});
      }
    } else {
      appendScalar(out, v);
    }
    // The next element of the innermost open container, closing those done.
    while (!stack.empty()) {
      Frame& f = stack.back();
      const bool list = f.v.kind() != Kind::kObject;
      const size_t n = list ? f.v.Items().size() : f.v.Members().size();
      if (f.next < n) break;
      stack.pop_back();
      newline(out, indent, stack.size());
      out += list ? ']' : '}';
    }
    if (stack.empty()) return;
    Frame& f = stack.back();
    if (f.next > 0) out += ',';
    newline(out, indent, stack.size());
    if (f.v.kind() == Kind::kObject) {
      const Member& m = f.v.Members()[f.next];
      AppendJSONString(out, m.key.AsText());
      out += indent == 0 ? ":" : ": ";
      v = m.value;
    } else {
      v = f.v.Items()[f.next];
    }
    ++f.next;
  }
}

}  // namespace planwarden::value

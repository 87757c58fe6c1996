#include "text/inert.h"

namespace planwarden::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isC0OrDel(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

// C2 80..C2 9F is exactly the UTF-8 form of U+0080..U+009F: 0xC2 is never a
// continuation byte, so a byte scan finds them.
bool isC1At(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() &&
         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0x80;
}

}  // namespace

void AppendInert(std::string& out, std::string_view s) {
  size_t kept = 0;  // s[kept, i) is still to copy
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (isC0OrDel(c)) {
      out.append(s.substr(kept, i - kept));
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      kept = i + 1;
    } else if (isC1At(s, i)) {
      const auto v = static_cast<unsigned char>(s[i + 1]);
      out.append(s.substr(kept, i - kept));
      out += "\\u00";
      out += kHex[v >> 4];
      out += kHex[v & 0xF];
      kept = i + 2;
      ++i;
    }
  }
  out.append(s.substr(kept));
}

std::string Inert(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendInert(out, s);
  return out;
}

}  // namespace planwarden::text

// The html, js and urlquery escapers.
#include "fmt/fmt.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace planwarden::fmt {

using value::Value;

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

void appendUpperHex(std::string& out, uint32_t v, int min_digits) {
  char rev[8];
  int n = 0;
  do {
    rev[n++] = kUpperHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  for (int i = n; i < min_digits; ++i) out += '0';
  while (n > 0) out += rev[--n];
}

template <typename Escape>
std::string escapeArgs(std::span<const Value> args, Escape escape) {
  std::string out;
  if (args.size() == 1 && args[0].is(value::Kind::kText)) {
    escape(out, args[0].AsText());
    return out;
  }
  escape(out, Print(args));
  return out;
}

}  // namespace

void AppendHTMLEscaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  for (char c : s) {
    switch (c) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;  // U+FFFD
      default:
        out += c;
    }
  }
}

void AppendJSEscaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Printable runes stay; so do bytes that are not UTF-8.
      const text::DecodedRune r = text::DecodeRune(s, i);
      if (r.rune == text::kRuneError || text::IsPrint(r.rune)) {
        out.append(s.substr(i, r.width));
      } else {
        out += "\\u";
        appendUpperHex(out, r.rune, 4);
      }
      i += r.width;
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '=':
        out += "\\u003D";
        break;
      default:
        if (c < ' ') {
          out += "\\u00";
          appendUpperHex(out, c, 2);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
}

void AppendQueryEscaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
}

std::string HTML(std::span<const Value> args) { return escapeArgs(args, AppendHTMLEscaped); }
std::string JS(std::span<const Value> args) { return escapeArgs(args, AppendJSEscaped); }
std::string URLQuery(std::span<const Value> args) { return escapeArgs(args, AppendQueryEscaped); }

}  // namespace planwarden::fmt

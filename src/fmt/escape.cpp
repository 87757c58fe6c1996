// The html, js and urlquery escapers.
#include <algorithm>

#include "fmt/fmt.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace planwarden::fmt {

using value::Value;

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Appends a text with some of its bytes replaced, while it fits in what is
// left of a limit; the bytes that stay are copied a run at a time.
class Escaper {
 public:
  Escaper(std::string& out, std::string_view s, size_t limit) : out_(out), s_(s), left_(limit) {
    out_.reserve(out_.size() + std::min(s.size(), limit));
  }
  // s[i, i + width) becomes `piece`.
  bool replace(size_t i, size_t width, std::string_view piece) {
    if (!put(s_.substr(kept_, i - kept_)) || !put(piece)) return false;
    kept_ = i + width;
    return true;
  }
  // s[i, i + width) becomes `lead` and at least `digits` upper-case hex digits of v.
  bool replaceHex(size_t i, size_t width, std::string_view lead, uint32_t v, int digits) {
    char piece[16];
    size_t n = lead.copy(piece, sizeof piece);
    char rev[8];
    int k = 0;
    do {
      rev[k++] = kUpperHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    for (int d = k; d < digits; ++d) piece[n++] = '0';
    while (k > 0) piece[n++] = rev[--k];
    return replace(i, width, std::string_view(piece, n));
  }
  bool finish() { return put(s_.substr(kept_)); }

 private:
  bool put(std::string_view piece) {
    if (piece.size() > left_) return false;
    left_ -= piece.size();
    out_.append(piece);
    return true;
  }

  std::string& out_;
  std::string_view s_;
  size_t left_;
  size_t kept_ = 0;  // bytes of s_ before this are written
};

std::string_view htmlEntity(char c) {
  switch (c) {
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\0':
      return "\xEF\xBF\xBD";  // U+FFFD
    default:
      return {};
  }
}

std::string_view jsEscape(char c) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '\'':
      return "\\'";
    case '"':
      return "\\\"";
    case '<':
      return "\\u003C";
    case '>':
      return "\\u003E";
    case '&':
      return "\\u0026";
    case '=':
      return "\\u003D";
    default:
      return {};
  }
}

// The arguments joined as by print, unless a single text, then escaped.
// Escaping never shortens a text, so the joined form gets the same limit.
template <bool (*Escape)(std::string&, std::string_view, size_t)>
bool escapeArgs(std::string& out, std::span<const Value> args, size_t limit) {
  if (args.size() == 1 && args[0].is(value::Kind::kText)) {
    return Escape(out, args[0].AsText(), limit);
  }
  std::string joined;
  return AppendPrint(joined, args, limit) && Escape(out, joined, limit);
}

template <bool (*Escape)(std::string&, std::string_view, size_t)>
std::string escaped(std::span<const Value> args) {
  std::string out;
  (void)escapeArgs<Escape>(out, args, SIZE_MAX);
  return out;
}

}  // namespace

// Escaping never shortens a text: one longer than the limit cannot fit.
bool AppendHTMLEscaped(std::string& out, std::string_view s, size_t limit) {
  if (s.size() > limit) return false;
  Escaper e(out, s, limit);
  for (size_t i = 0; i < s.size(); ++i) {
    const std::string_view entity = htmlEntity(s[i]);
    if (!entity.empty() && !e.replace(i, 1, entity)) return false;
  }
  return e.finish();
}

bool AppendJSEscaped(std::string& out, std::string_view s, size_t limit) {
  if (s.size() > limit) return false;
  Escaper e(out, s, limit);
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Printable runes stay; so do bytes that are not UTF-8.
      const text::DecodedRune r = text::DecodeRune(s, i);
      if (r.rune != text::kRuneError && !text::IsPrint(r.rune) &&
          !e.replaceHex(i, r.width, "\\u", r.rune, 4)) {
        return false;
      }
      i += r.width;
      continue;
    }
    const std::string_view escape = jsEscape(s[i]);
    if (!escape.empty()) {
      if (!e.replace(i, 1, escape)) return false;
    } else if (c < ' ') {
      if (!e.replaceHex(i, 1, "\\u00", c, 2)) return false;
    }
    ++i;
  }
  return e.finish();
}

bool AppendQueryEscaped(std::string& out, std::string_view s, size_t limit) {
  if (s.size() > limit) return false;
  Escaper e(out, s, limit);
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) continue;
    if (!(c == ' ' ? e.replace(i, 1, "+") : e.replaceHex(i, 1, "%", c, 2))) return false;
  }
  return e.finish();
}

bool AppendHTML(std::string& out, std::span<const Value> args, size_t limit) {
  return escapeArgs<AppendHTMLEscaped>(out, args, limit);
}
bool AppendJS(std::string& out, std::span<const Value> args, size_t limit) {
  return escapeArgs<AppendJSEscaped>(out, args, limit);
}
bool AppendURLQuery(std::string& out, std::span<const Value> args, size_t limit) {
  return escapeArgs<AppendQueryEscaped>(out, args, limit);
}

std::string HTML(std::span<const Value> args) { return escaped<AppendHTMLEscaped>(args); }
std::string JS(std::span<const Value> args) { return escaped<AppendJSEscaped>(args); }
std::string URLQuery(std::span<const Value> args) { return escaped<AppendQueryEscaped>(args); }

}  // namespace planwarden::fmt

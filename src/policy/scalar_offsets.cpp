#include "policy/scalar_offsets.h"

#include <algorithm>

namespace planwarden::policy {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Rebuilds the value byte by byte, checking each against the decoded one:
// the first difference stops the reading.
class Replay {
 public:
  Replay(std::string_view bytes, std::string_view value) : b_(bytes), value_(value) {
    offsets_.reserve(value.size());
  }

  bool Full() const { return offsets_.size() == value_.size(); }
  bool Failed() const { return failed_; }
  bool Done() const { return failed_ || Full(); }
  // Past the end of the value, what is left (chomped breaks) is ignored.
  bool Emit(char c, size_t from) {
    if (Done()) return !failed_;
    if (value_[offsets_.size()] != c) {
      failed_ = true;
      return false;
    }
    offsets_.push_back(static_cast<uint32_t>(from));
    return true;
  }
  void Emit(std::string_view s, size_t from) {
    for (char c : s) Emit(c, from);
  }
  std::vector<uint32_t> Take() { return Full() && !failed_ ? std::move(offsets_) : std::vector<uint32_t>{}; }

  // The offset past a line break at i ("\r\n" is one).
  size_t PastBreak(size_t i) const {
    return b_[i] == '\r' && i + 1 < b_.size() && b_[i + 1] == '\n' ? i + 2 : i + 1;
  }

  std::string_view b_;

 private:
  std::string_view value_;
  std::vector<uint32_t> offsets_;
  bool failed_ = false;
};

// The line folding of plain and quoted scalars: blanks before a break are
// dropped, and so is the indentation after it; one break becomes a space,
// n breaks n-1 newlines (each break a newline after an escaped break).
class Folding {
 public:
  explicit Folding(Replay& r) : r_(r) {}
  void Blank(char c, size_t at) {
    if (breaks_.empty() && !escaped_) blanks_.emplace_back(c, at);
  }
  void Break(size_t at) {
    blanks_.clear();
    breaks_.push_back(at);
  }
  void EscapedBreak() {
    Flush();
    escaped_ = true;
  }
  // Before a character of content: what the blanks and breaks before it give.
  void Flush() {
    if (escaped_) {
      for (size_t at : breaks_) r_.Emit('\n', at);
    } else if (breaks_.size() == 1) {
      r_.Emit(' ', breaks_[0]);
    } else if (!breaks_.empty()) {
      for (size_t k = 1; k < breaks_.size(); ++k) r_.Emit('\n', breaks_[k]);
    } else {
      for (auto [c, at] : blanks_) r_.Emit(c, at);
    }
    blanks_.clear();
    breaks_.clear();
    escaped_ = false;
  }

 private:
  Replay& r_;
  std::vector<std::pair<char, size_t>> blanks_;
  std::vector<size_t> breaks_;
  bool escaped_ = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Utf8 {
  char buf[4];
  size_t n = 0;
  std::string_view view() const { return {buf, n}; }
};

Utf8 utf8(uint32_t cp) {
  Utf8 u;
  char* buf = u.buf;
  size_t& n = u.n;
  if (cp < 0x80) {
    buf[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return u;
}

// The character of the escape at b[i] == '\\' (not a line break), and its length.
bool escape(std::string_view b, size_t i, uint32_t* out, size_t* length) {
  if (i + 1 >= b.size()) return false;
  const char c = b[i + 1];
  *length = 2;
  size_t hex = 0;
  switch (c) {
    case '0': *out = 0; return true;
    case 'a': *out = 7; return true;
    case 'b': *out = 8; return true;
    case 't': case '\t': *out = 9; return true;
    case 'n': *out = 10; return true;
    case 'v': *out = 11; return true;
    case 'f': *out = 12; return true;
    case 'r': *out = 13; return true;
    case 'e': *out = 27; return true;
    case ' ': case '"': case '/': case '\'': case '\\': *out = static_cast<uint32_t>(c); return true;
    case 'N': *out = 0x85; return true;
    case '_': *out = 0xA0; return true;
    case 'L': *out = 0x2028; return true;
    case 'P': *out = 0x2029; return true;
    case 'x': hex = 2; break;
    case 'u': hex = 4; break;
    case 'U': hex = 8; break;
    default: return false;
  }
  uint32_t cp = 0;
  for (size_t k = 0; k < hex; ++k) {
    if (i + 2 + k >= b.size() || hexValue(b[i + 2 + k]) < 0) return false;
    cp = cp * 16 + static_cast<uint32_t>(hexValue(b[i + 2 + k]));
  }
  *out = cp;
  *length = 2 + hex;
  return true;
}

void flowScalar(Replay& r, size_t i, ScalarStyle style) {
  std::string_view b = r.b_;
  const bool single = style == ScalarStyle::kSingleQuoted;
  const bool quoted = style != ScalarStyle::kPlain;
  const char quote = single ? '\'' : '"';
  if (quoted) ++i;
  Folding fold(r);
  while (i < b.size() && !r.Done()) {
    const char c = b[i];
    if (isBlank(c)) {
      fold.Blank(c, i++);
    } else if (isBreak(c)) {
      fold.Break(i);
      i = r.PastBreak(i);
    } else if (quoted && c == quote && !(single && i + 1 < b.size() && b[i + 1] == '\'')) {
      break;
    } else if (single && c == '\'') {
      fold.Flush();
      r.Emit('\'', i);
      i += 2;
    } else if (!quoted || single || c != '\\') {
      fold.Flush();
      r.Emit(c, i++);
    } else if (i + 1 < b.size() && isBreak(b[i + 1])) {
      fold.EscapedBreak();
      i = r.PastBreak(i + 1);
    } else {
      uint32_t cp = 0;
      size_t length = 0;
      if (!escape(b, i, &cp, &length) || cp > 0x10FFFF) return;
      fold.Flush();
      r.Emit(utf8(cp).view(), i);
      i += length;
    }
  }
  if (!r.Done()) fold.Flush();  // a value that ends in folded breaks
}

// The block scalar whose content lines are indented by `indent` columns,
// from the line at `i`.
void blockLines(Replay& r, size_t i, size_t indent, bool folded) {
  std::string_view b = r.b_;
  bool first = true, leading_blank = false;
  size_t leading_break = std::string_view::npos;
  std::vector<size_t> trailing;  // empty lines since the last content line
  while (i < b.size() && !r.Done()) {
    size_t col = 0;
    while (col < indent && i < b.size() && b[i] == ' ') ++i, ++col;
    if (i >= b.size()) break;
    if (isBreak(b[i])) {
      trailing.push_back(i);
      i = r.PastBreak(i);
      continue;
    }
    if (col < indent) break;  // less indented: the scalar has ended
    const bool trailing_blank = isBlank(b[i]);
    if (!first) {
      if (folded && !leading_blank && !trailing_blank) {
        if (trailing.empty()) r.Emit(' ', leading_break);
      } else {
        r.Emit('\n', leading_break);
      }
    }
    for (size_t at : trailing) r.Emit('\n', at);
    trailing.clear();
    first = false;
    leading_blank = trailing_blank;
    while (i < b.size() && !isBreak(b[i])) r.Emit(b[i], i), ++i;
    if (i >= b.size()) return;
    leading_break = i;
    i = r.PastBreak(i);
  }
  if (leading_break != std::string_view::npos) r.Emit('\n', leading_break);
  for (size_t at : trailing) r.Emit('\n', at);
}

std::vector<uint32_t> blockScalar(std::string_view b, size_t i, std::string_view value) {
  const bool folded = b[i] == '>';
  ++i;
  while (i < b.size() && !isBreak(b[i])) ++i;  // indicators, blanks, a comment
  if (i >= b.size()) return {};
  const size_t body = Replay(b, value).PastBreak(i);
  // The indentation is the reader's to know (an indicator counts from the
  // parent's): the widest candidate that gives the value back is it.
  size_t widest = 0;
  for (size_t j = body; j < b.size();) {
    size_t spaces = 0;
    while (j + spaces < b.size() && b[j + spaces] == ' ') ++spaces;
    widest = std::max(widest, spaces);
    j += spaces;
    if (j >= b.size() || !isBreak(b[j])) break;
    j = Replay(b, value).PastBreak(j);
  }
  for (size_t indent = std::max<size_t>(widest, 1); indent >= 1; --indent) {
    Replay r(b, value);
    blockLines(r, body, indent, folded);
    if (auto got = r.Take(); !got.empty()) return got;
  }
  return {};
}

}  // namespace

std::vector<uint32_t> ScalarOffsets(std::string_view bytes, size_t start, ScalarStyle style,
                                    std::string_view value) {
  if (value.empty() || start >= bytes.size()) return {};
  if (style == ScalarStyle::kLiteral || style == ScalarStyle::kFolded) {
    if (bytes[start] != '|' && bytes[start] != '>') return {};
    return blockScalar(bytes, start, value);
  }
  Replay r(bytes, value);
  flowScalar(r, start, style);
  return r.Take();
}

}  // namespace planwarden::policy

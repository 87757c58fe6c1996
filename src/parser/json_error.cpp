#include "parser/json_error.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json_reader.h"
#include "text/quote.h"

namespace planwarden::parser {

namespace {

// Bytes of the input from `keep` on, and before it where a seekable source
// can read them again: from the window where it holds them, else read anew
// (a stream's window reads on, keeping `keep`); -1 past the end or where
// the bytes are gone.
class Bytes {
 public:
  Bytes(Window& in, const Source& source, uint64_t keep) : in_(in), source_(source), keep_(keep) {}

  int At(uint64_t offset) {
    for (;;) {
      if (const unsigned char* p = in_.At(offset); p != nullptr && p != in_.end()) return *p;
      if (source_.Seekable()) return readAgain(offset);
      if (in_.last() || offset < keep_ || in_.At(keep_) == nullptr) return -1;
      in_.Refill(in_.At(keep_));
    }
  }

  // The line breaks before offset, which is at or after `keep`: counted
  // again from the start of a seekable source; for a stream, those the
  // window dropped and those it holds.
  LineCount LinesBefore(uint64_t offset) {
    LineCount count;
    if (!source_.Seekable()) {
      count = in_.DroppedLines();
      const uint64_t base = in_.Offset(in_.begin());
      const uint64_t held = in_.Offset(in_.end()) - base;
      CountLines(in_.begin(), static_cast<size_t>(std::min(offset - std::min(offset, base), held)),
                 base, count);
      return count;
    }
    for (uint64_t at = 0; at < offset && readAgain(at) >= 0;) {
      const size_t skip = static_cast<size_t>(at - chunk_offset_);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_.size() - skip, offset - at));
      CountLines(chunk_.data() + skip, n, at, count);
      at += n;
    }
    return count;
  }

 private:
  int readAgain(uint64_t offset) {
    if (offset < chunk_offset_ || offset >= chunk_offset_ + chunk_.size()) {
      chunk_.resize(kChunk);
      types::Result<size_t> n = source_.ReadAt(offset, chunk_.data(), chunk_.size());
      chunk_.resize(n ? *n : 0);
      chunk_offset_ = offset;
    }
    return offset - chunk_offset_ < chunk_.size() ? chunk_[offset - chunk_offset_] : -1;
  }

  static constexpr size_t kChunk = 64 * 1024;
  Window& in_;
  const Source& source_;
  uint64_t keep_;
  std::vector<unsigned char> chunk_;
  uint64_t chunk_offset_ = 0;
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Drops the bytes of a UTF-8 sequence cut short at the end of s, so that a
// quoted excerpt shows whole characters only.
void dropCutCharacter(std::string& s) {
  size_t lead = s.size();
  while (lead > 0 && lead + 4 > s.size() &&
         (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == 0) return;
  const auto first = static_cast<unsigned char>(s[lead - 1]);
  const size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (s.size() - (lead - 1) < need) s.resize(lead - 1);
}

// What was found at offset: "found" and the text there, up to the end of its
// line and at most 24 bytes, quoted.
std::string found(Bytes& b, uint64_t offset) {
  constexpr size_t kMost = 24;
  std::string s;
  int c = b.At(offset);
  if (c < 0) return "found the end of the input";
  for (; c >= 0 && s.size() < kMost; c = b.At(offset + s.size())) {
    if ((c == '\n' || c == '\r') && !s.empty()) break;
    s.push_back(static_cast<char>(c));
    if (c == '\n' || c == '\r') break;
  }
  bool more = c >= 0 && c != '\n' && c != '\r';
  if (more) dropCutCharacter(s);
  return "found " + text::Quote(s) + (more ? "..." : "");
}

struct Problem {
  uint64_t offset;
  std::string what;
};

// The fault of the string whose opening quote is at `offset`, or none (an
// empty `what`) when it is a good string; its end is then in `end`.
Problem stringProblem(Bytes& b, uint64_t offset, uint64_t& end) {
  for (uint64_t i = offset + 1;;) {
    int c = b.At(i);
    if (c < 0) return {offset, "a string has no closing quote"};
    if (c == '"') {
      end = i + 1;
      return {offset, ""};
    }
    if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", c);
      return {i, std::string("a string holds the control character U+") + hex +
                     ", which must be written as an escape"};
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    int e = b.At(i + 1);
    if (e == 'u') {
      for (uint64_t k = i + 2; k < i + 6; ++k) {
        if (!isHex(b.At(k)))
          return {i, "a \\u escape needs four hexadecimal digits, " + found(b, i)};
      }
      i += 6;
    } else if (e >= 0 && std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) !=
                             std::string_view::npos) {
      i += 2;
    } else {
      return {i, "invalid escape in a string, " + found(b, i)};
    }
  }
}

// The fault of the number that starts at offset: a digit missing, or a
// value too large for a number.
Problem numberProblem(Bytes& b, uint64_t offset) {
  uint64_t i = offset;
  if (b.At(i) == '-') ++i;
  auto digits = [&](const char* where) -> std::optional<Problem> {
    if (!isDigit(b.At(i)))
      return Problem{i, std::string("expected a digit ") + where + ", " + found(b, i)};
    while (isDigit(b.At(i))) ++i;
    return std::nullopt;
  };
  if (b.At(i) == '0') {
    ++i;
  } else if (auto p = digits("in a number")) {
    return *p;
  }
  if (b.At(i) == '.') {
    ++i;
    if (auto p = digits("after the decimal point")) return *p;
  }
  if (b.At(i) == 'e' || b.At(i) == 'E') {
    ++i;
    if (b.At(i) == '+' || b.At(i) == '-') ++i;
    if (auto p = digits("in the exponent")) return *p;
  }
  std::string number;
  for (uint64_t k = offset; k < i && number.size() < 40; ++k)
    number.push_back(static_cast<char>(b.At(k)));
  return {offset,
          "the number " + number + (i - offset > number.size() ? "..." : "") + " is too large"};
}

bool isByteOrderMark(Bytes& b, uint64_t offset) {
  return b.At(offset) == 0xEF && b.At(offset + 1) == 0xBB && b.At(offset + 2) == 0xBF;
}

Problem valueProblem(Bytes& b, const Failure& f) {
  const int c = b.At(f.offset);
  if (c < 0 && f.top) return {f.offset, "expected a value, found only white space"};
  if (c == '"') {
    uint64_t end = 0;
    Problem p = stringProblem(b, f.offset, end);
    if (!p.what.empty()) return p;
  }
  if (c == '-' || isDigit(c)) return numberProblem(b, f.offset);
  if (isByteOrderMark(b, f.offset)) {
    return {f.offset, "found a byte-order mark (EF BB BF), which JSON does not allow"};
  }
  return {f.offset, "expected a value, " + found(b, f.offset)};
}

Problem nameProblem(Bytes& b, const Failure& f) {
  if (b.At(f.offset) != '"') {
    return {f.offset, "expected a member name in double quotes, " + found(b, f.offset)};
  }
  uint64_t end = 0;
  Problem p = stringProblem(b, f.offset, end);
  if (!p.what.empty()) return p;
  while (isSpace(b.At(end))) ++end;
  return {end, "expected ':' after the member name, " + found(b, end)};
}

Problem problemAt(Bytes& b, const Failure& f) {
  switch (f.stop) {
    case Stop::kValue:
      return valueProblem(b, f);
    case Stop::kName:
      return nameProblem(b, f);
    case Stop::kNextMember:
      return {f.offset, "expected ',' or '}' after a member, " + found(b, f.offset)};
    case Stop::kNextItem:
      return {f.offset, "expected ',' or ']' after an item, " + found(b, f.offset)};
    case Stop::kEnd:
      return {f.offset, "expected the end of the input after the document, " + found(b, f.offset)};
    case Stop::kDepth:
      break;
  }
  return {f.offset, "arrays and objects nest deeper than " + std::to_string(kMaxDepth) + " levels"};
}

// Whether one of the next lines after offset starts a document: what a
// text line written before the JSON looks like.
bool laterLineOpensDocument(Bytes& b, uint64_t offset) {
  constexpr uint64_t kLook = 64 * 1024;
  bool line_start = false;
  for (uint64_t i = offset; i < offset + kLook; ++i) {
    int c = b.At(i);
    if (c < 0) return false;
    if (line_start && (c == '{' || c == '[')) return true;
    line_start = c == '\n' || (line_start && (c == ' ' || c == '\t' || c == '\r'));
  }
  return false;
}

}  // namespace

types::Error DescribeFailure(Window& in, const Source& source, const Failure& failure) {
  Bytes b(in, source, failure.offset);
  Problem p = problemAt(b, failure);
  LineCount lines = b.LinesBefore(p.offset);
  std::string text = "line " + std::to_string(lines.breaks + 1) + ", column " +
                     std::to_string(p.offset - lines.line_start + 1) + " (byte " +
                     std::to_string(p.offset) + "): " + p.what;
  if (lines.breaks == 0 && laterLineOpensDocument(b, p.offset)) {
    text += "; the first line is not JSON: did something write text before the document?";
  }
  return types::MakeError(std::move(text));
}

}  // namespace planwarden::parser

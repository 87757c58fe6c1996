// Text functions over UTF-8; comparisons are byte by byte.
#include <string>

#include "evaluator/functions_impl.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace planwarden::evaluator {

namespace {

// The argument itself when unchanged, so that no copy is made.
Value textResult(CallContext& ctx, Value original, std::string_view s) {
  // Compares contents, not identity: when ToLower, ToUpper or TrimSpace leave the text as it was,
  // the caller's own value is returned and nothing is added to the arena.
  if (s == original.AsText()) return original;
  return ctx.arena().Text(s);
}

FuncResult toLower(CallContext& ctx, std::span<const Value> a) {
  return textResult(ctx, a[0], text::ToLower(a[0].AsText()));
}
FuncResult toUpper(CallContext& ctx, std::span<const Value> a) {
  return textResult(ctx, a[0], text::ToUpper(a[0].AsText()));
}
FuncResult trim(CallContext& ctx, std::span<const Value> a) {
  return textResult(ctx, a[0], text::TrimSpace(a[0].AsText()));
}

FuncResult hasPrefix(CallContext&, std::span<const Value> a) {
  return Value::Bool(a[0].AsText().starts_with(a[1].AsText()));
}
FuncResult hasSuffix(CallContext&, std::span<const Value> a) {
  return Value::Bool(a[0].AsText().ends_with(a[1].AsText()));
}
FuncResult contains(CallContext&, std::span<const Value> a) {
  return Value::Bool(a[0].AsText().find(a[1].AsText()) != std::string_view::npos);
}

// Every character on its own; a byte that is not UTF-8 becomes U+FFFD.
FuncResult explode(CallContext& ctx, std::string_view s) {
  // Every character takes at least one byte, so s.size() bounds the number of pieces; each piece
  // is counted as 16 bytes against the limit, the same charge split makes, and the check comes
  // before any decoding.
  if (sizeProduct(s.size(), 16) > ctx.result_limit()) return ResultTooLarge();
  std::vector<Value> pieces;
  for (size_t i = 0; i < s.size();) {
    const text::DecodedRune r = text::DecodeRune(s, i);
    // kRuneError with width 1 marks a byte that did not decode; a U+FFFD actually present in s is
    // three bytes wide, takes the other branch and is copied as it is.
    if (r.rune == text::kRuneError && r.width == 1) {
      pieces.push_back(ctx.arena().Text("\xEF\xBF\xBD"));
    } else {
      pieces.push_back(ctx.arena().Text(s.substr(i, r.width)));
    }
    i += r.width;
  }
  return ctx.arena().TextList(pieces);
}

FuncResult split(CallContext& ctx, std::span<const Value> a) {
  const std::string_view s = a[0].AsText(), sep = a[1].AsText();
  // An empty separator splits into single characters rather than matching at every position.
  if (sep.empty()) return explode(ctx, s);
  std::vector<Value> pieces;
  size_t start = 0;
  // Empty pieces are kept: "a,b,," split on "," gives "a", "b", "" and the final "" taken after
  // the loop.
  for (size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + sep.size()) {
    pieces.push_back(ctx.arena().Text(s.substr(start, at - start)));
    // Checked after each piece, so a huge input stops as soon as the count passes the limit
    // instead of scanning the rest of s.
    if (sizeProduct(pieces.size(), 16) > ctx.result_limit()) return ResultTooLarge();
  }
  // start is still 0 only when no separator was found, and then the argument itself is the single
  // piece.
  pieces.push_back(start == 0 ? a[0] : ctx.arena().Text(s.substr(start)));
  return ctx.arena().TextList(pieces);
}

FuncResult join(CallContext& ctx, std::span<const Value> a) {
  std::span<const Value> items = a[0].Items();
  const std::string_view sep = a[1].AsText();
  if (items.empty()) return value::EmptyText();
  // total is (items - 1) * sep plus every item's size, each step saturating at SIZE_MAX through
  // sizeProduct; ["ab", "c"] joined with ", " gives 2 + 2 + 1 = 5.
  size_t total = sizeProduct(items.size() - 1, sep.size());
  for (Value v : items) total = sizeProduct(1, total, v.AsText().size());
  if (total > ctx.result_limit()) return ResultTooLarge();
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i].AsText();
  }
  return ctx.arena().Text(out);
}

// Occurrences of old in s; an empty old occurs before every character and at the end.
size_t countOccurrences(std::string_view s, std::string_view old) {
  size_t n = 0;
  if (old.empty()) {
    // Steps by decoded widths, so a multi-byte character counts once; "ab" gives 2 + 1 = 3 places.
    for (size_t i = 0; i < s.size(); i += text::DecodeRune(s, i).width) ++n;
    return n + 1;
  }
  for (size_t at = s.find(old); at != std::string_view::npos; at = s.find(old, at + old.size())) {
    ++n;
  }
  return n;
}

// The first n occurrences of old replaced by new (n < 0: all).
FuncResult replaceN(CallContext& ctx, Value subject, std::string_view old, std::string_view repl,
                    int64_t n) {
  const std::string_view s = subject.AsText();
  // Replacing text by itself, or replacing none, returns the subject unchanged and uncopied.
  if (old == repl || n == 0) return subject;
  const size_t m = countOccurrences(s, old);
  if (m == 0) return subject;
  // count is min(m, n), a negative n meaning all of them; n is compared as unsigned only after it
  // is known not to be negative.
  const size_t count = n < 0 || static_cast<uint64_t>(n) > m ? m : static_cast<size_t>(n);
  // The m occurrences do not overlap, so count * old.size() never exceeds s.size(); "aaaa" with
  // "aa" replaced by "b" gives 2 * 1 + (4 - 4) = 2 bytes, "bb".
  const size_t size = sizeProduct(count, repl.size(), s.size() - count * old.size());
  if (size > ctx.result_limit()) return ResultTooLarge();
  std::string out;
  out.reserve(size);
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t j = start;
    // With an empty old the first insertion goes at 0 and each later one after one more character:
    // "ab" with "" replaced by "-" becomes "-a-b-".
    if (old.empty()) {
      if (i > 0) j += text::DecodeRune(s, start).width;
    } else {
      // Always finds one, since fewer than m occurrences have been used and the search resumes
      // past the previous match, as countOccurrences did.
      j = s.find(old, start);
    }
    out.append(s.substr(start, j - start));
    out.append(repl);
    start = j + old.size();
  }
  out.append(s.substr(start));
  return ctx.arena().Text(out);
}

FuncResult replace(CallContext& ctx, std::span<const Value> a) {
  return replaceN(ctx, a[0], a[1].AsText(), a[2].AsText(), a[3].AsInteger());
}
FuncResult replaceAll(CallContext& ctx, std::span<const Value> a) {
  return replaceN(ctx, a[0], a[1].AsText(), a[2].AsText(), -1);
}

}  // namespace

// Each params list gives the count and kinds of the arguments its function reads by position from
// a.
void addTextFunctions(std::vector<tmpl::Function>& t) {
  const auto text = ParamKind::kText;
  t.push_back({.name = "toLower", .params = {text}, .impl = toLower});
  t.push_back({.name = "toUpper", .params = {text}, .impl = toUpper});
  t.push_back({.name = "trim", .params = {text}, .impl = trim});
  t.push_back({.name = "hasPrefix", .params = {text, text}, .impl = hasPrefix});
  t.push_back({.name = "hasSuffix", .params = {text, text}, .impl = hasSuffix});
  t.push_back({.name = "contains", .params = {text, text}, .impl = contains});
  t.push_back({.name = "split", .params = {text, text}, .impl = split});
  t.push_back({.name = "join", .params = {ParamKind::kTextList, text}, .impl = join});
  t.push_back(
      {.name = "replace", .params = {text, text, text, ParamKind::kInteger}, .impl = replace});
  t.push_back({.name = "replaceAll", .params = {text, text, text}, .impl = replaceAll});
}

}  // namespace planwarden::evaluator

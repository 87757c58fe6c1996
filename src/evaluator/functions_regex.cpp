// The regular-expression functions. Patterns come from the pattern cache; a
// pattern that does not compile gives each function's fallback, never an error.
#include <algorithm>

#include "evaluator/functions_impl.h"
#include "evaluator/pattern_cache.h"

namespace planwarden::evaluator {

namespace {

FuncResult regexMatch(CallContext&, std::span<const Value> a) {
  auto re = getCompiledRegex(a[0].AsText());
  return Value::Bool(re && (*re)->Search(a[1].AsText()));
}

FuncResult regexFind(CallContext& ctx, std::span<const Value> a) {
  auto re = getCompiledRegex(a[0].AsText());
  std::vector<std::string_view> m;
  if (!re || !(*re)->MatchAt(a[1].AsText(), 0, m)) return value::EmptyText();
  return ctx.arena().Text(m[0]);
}

// At most n matches (n < 0: all); none at all is the never-filled text list.
FuncResult regexFindAll(CallContext& ctx, std::span<const Value> a) {
  auto re = getCompiledRegex(a[0].AsText());
  const int64_t n = a[2].AsInteger();
  // A bad pattern gives an empty list; asking for none finds none (nil).
  if (!re) return ctx.arena().TextList({});
  if (n == 0) return Value::NilTextList();
  // Ask for one match past the most a result may hold, to tell when it would.
  const auto max_matches = static_cast<int64_t>(ctx.result_limit() / 16);
  const int64_t want = n < 0 ? max_matches + 1 : std::min(n, max_matches + 1);
  std::vector<std::string_view> found = (*re)->FindAll(a[1].AsText(), static_cast<int>(want));
  if (static_cast<int64_t>(found.size()) > max_matches) return ResultTooLarge();
  if (found.empty()) return Value::NilTextList();
  std::vector<Value> out;
  out.reserve(found.size());
  for (std::string_view f : found) out.push_back(ctx.arena().Text(f));
  return ctx.arena().TextList(out);
}

// An upper bound on the size of s with every match replaced by repl: each
// "$" reference expands to at most the match it belongs to.
size_t replacedSizeBound(const regex::Regex& re, std::string_view repl, std::string_view s,
                         size_t limit) {
  size_t refs = 0;
  for (char c : repl) refs += c == '$';
  const size_t loose = sizeProduct(s.size() + 1, repl.size(), sizeProduct(s.size(), refs + 1));
  if (loose <= limit) return loose;
  // Past this many matches the result is too large in any case.
  size_t cap = limit / 16;
  if (!repl.empty()) cap = std::min(cap, limit / repl.size());
  std::vector<std::string_view> matches = re.FindAll(s, static_cast<int>(cap + 1));
  if (matches.size() > cap) return SIZE_MAX;
  size_t matched = 0;
  for (std::string_view m : matches) matched += m.size();
  return sizeProduct(matches.size(), repl.size(), sizeProduct(matched, refs, s.size()));
}

FuncResult regexReplace(CallContext& ctx, std::span<const Value> a) {
  auto re = getCompiledRegex(a[0].AsText());
  if (!re) return a[2];
  const std::string_view repl = a[1].AsText(), s = a[2].AsText();
  const size_t limit = ctx.result_limit();
  if (replacedSizeBound(**re, repl, s, limit) > limit) return ResultTooLarge();
  return ctx.arena().Text((*re)->ReplaceAll(s, repl));
}

}  // namespace

void addRegexFunctions(std::vector<tmpl::Function>& t) {
  const auto text = ParamKind::kText;
  t.push_back({.name = "regexMatch", .params = {text, text}, .impl = regexMatch});
  t.push_back({.name = "regexFind", .params = {text, text}, .impl = regexFind});
  t.push_back(
      {.name = "regexFindAll", .params = {text, text, ParamKind::kInteger}, .impl = regexFindAll});
  t.push_back({.name = "regexReplace", .params = {text, text, text}, .impl = regexReplace});
}

}  // namespace planwarden::evaluator

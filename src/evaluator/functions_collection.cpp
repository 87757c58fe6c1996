// Collections: len/length, keys, values, list, dict, index and append.
#include <string>

#include "evaluator/functions_impl.h"
#include "fmt/fmt.h"

namespace planwarden::evaluator {

namespace {

// Texts count bytes; text lists, like every other kind, count as 0.
FuncResult length(CallContext& ctx, std::span<const Value> a) {
  const Value v = a[0];
  size_t n = 0;
  switch (v.kind()) {
    case Kind::kText:
      n = v.AsText().size();
      break;
    case Kind::kList:
      n = v.Items().size();
      break;
    case Kind::kObject:
      n = v.Members().size();
      break;
    default:
      break;
  }
  return ctx.arena().Integer(static_cast<int64_t>(n));
}

// Objects keep their members sorted by key, so both come out in key order.
FuncResult keys(CallContext& ctx, std::span<const Value> a) {
  std::vector<Value> out;
  out.reserve(a[0].Members().size());
  // The keys are collected into a text list, unlike the general list that values builds below.
  for (const value::Member& m : a[0].Members()) out.push_back(m.key);
  return ctx.arena().TextList(out);
}

FuncResult values(CallContext& ctx, std::span<const Value> a) {
  std::vector<Value> out;
  out.reserve(a[0].Members().size());
  for (const value::Member& m : a[0].Members()) out.push_back(m.value);
  // Values follow their members' key order, so keys and values line up position by position.
  return ctx.arena().List(out);
}

// The call's arguments, in argument order, become the items of a new list in the arena.
FuncResult list(CallContext& ctx, std::span<const Value> a) { return ctx.arena().List(a); }

FuncResult dict(CallContext& ctx, std::span<const Value> a) {
  // Arguments alternate key and value; an odd count such as dict("a", 1, "b") is an error.
  if (a.size() % 2 != 0) return funcError("dict requires pairs of arguments");
  std::vector<value::Member> members;
  members.reserve(a.size() / 2);
  for (size_t i = 0; i < a.size(); i += 2) {
    if (!a[i].is(Kind::kText)) return funcError("dict keys must be strings");
    members.push_back({a[i], a[i + 1]});
  }
  return ctx.arena().Object(members);  // a repeated key keeps the later value
}

FuncResult index(CallContext&, std::span<const Value> a) {
  const Value c = a[0], k = a[1];
  if (c.is(Kind::kList)) {
    if (!k.is(Kind::kInteger)) return funcError("index for slice must be integer");
    const int64_t i = k.AsInteger();
    std::span<const Value> items = c.Items();
    // The negative check comes first, so the cast to uint64_t only sees non-negative values; on a
    // three-item list, index 3 is out of range.
    if (i < 0 || static_cast<uint64_t>(i) >= items.size()) return funcError("index out of range");
    return items[static_cast<size_t>(i)];
  }
  if (c.is(Kind::kObject)) {
    if (!k.is(Kind::kText)) return funcError("index for map must be string");
    // A missing key comes back as a no-value marker, which is reported as an error naming the key
    // rather than returned.
    const Value v = c.Find(k.AsText());
    if (v.IsNoValue()) return funcError("key not found: " + std::string(k.AsText()));
    return v;
  }
  // Any other kind, texts included, cannot be indexed; the message names its type.
  return funcError("cannot index type " + std::string(fmt::TypeName(c)));
}

// A new list; appending nothing to a never-filled list leaves it never filled.
FuncResult append(CallContext& ctx, std::span<const Value> a) {
  const Value l = a[0];
  if (a.size() == 1 && l.IsNilList()) return l;
  std::span<const Value> items = l.Items();
  std::vector<Value> out;
  // Room for the old items plus the a.size()-1 new ones: appending 2 and 3 to [1] reserves 3
  // slots.
  out.reserve(items.size() + a.size() - 1);
  out.insert(out.end(), items.begin(), items.end());
  // a[0] is the list itself, so only a[1..] are added; the original list is left as it was.
  out.insert(out.end(), a.begin() + 1, a.end());
  return ctx.arena().List(out);
}

}  // namespace

// len and length share one implementation; list, dict and append are variadic, and dict and index
// are marked as returning errors.
void addCollectionFunctions(std::vector<tmpl::Function>& t) {
  const auto any = ParamKind::kAny;
  t.push_back({.name = "len", .params = {any}, .impl = length});
  t.push_back({.name = "length", .params = {any}, .impl = length});
  t.push_back({.name = "keys", .params = {ParamKind::kObject}, .impl = keys});
  t.push_back({.name = "values", .params = {ParamKind::kObject}, .impl = values});
  t.push_back({.name = "list", .params = {any}, .variadic = true, .impl = list});
  t.push_back(
      {.name = "dict", .params = {any}, .variadic = true, .returns_error = true, .impl = dict});
  t.push_back({.name = "index", .params = {any, any}, .returns_error = true, .impl = index});
  t.push_back(
      {.name = "append", .params = {ParamKind::kList, any}, .variadic = true, .impl = append});
}

}  // namespace planwarden::evaluator

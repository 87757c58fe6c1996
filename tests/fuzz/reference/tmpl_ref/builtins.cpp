// Reference copy (see tests/fuzz/reference/README.md): do not change.
#include "tmpl_ref/builtins.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "fmt/fmt.h"
#include "text/number.h"
#include "tmpl_ref/strcat.h"
#include "value/arena.h"

namespace planwarden::tmpl_ref {
namespace {

using K = ParamKind;
using value::Kind;
using value::Value;
using Args = std::span<const Value>;

// Wraps a message as the error result that every function here returns on failure.
FuncResult fail(std::string msg) { return types::Unexpected(types::MakeError(std::move(msg))); }

// and, or and call never get here: the executor evaluates them itself.
FuncResult evaluatedByExecutor(CallContext&, Args) {
  throw std::logic_error("evaluated by the executor");
}

// Booleans are built directly, while integers below are made in the call's arena.
FuncResult notFn(CallContext&, Args a) { return Value::Bool(!a[0].Truthy()); }

// The comparison classes of le, ge, lt and gt: integers with integers,
// numbers with numbers, texts with texts.
enum class Order { kLess, kEqual, kGreater, kUnordered };

// Booleans count as basic, so one boolean paired with a non-boolean reports "incompatible types
// for comparison". Two booleans reach the default case and report "invalid type for comparison".
// Kinds never mix: lt 1 1.5 fails, because integer and number are different kinds.
types::Result<Order> compare(Value a, Value b) {
  auto basic = [](Kind k) {
    return k == Kind::kInteger || k == Kind::kNumber || k == Kind::kText || k == Kind::kBool;
  };
  if (!basic(a.kind()) || !basic(b.kind())) {
    return types::Unexpected(types::MakeError("invalid type for comparison"));
  }
  if (a.kind() != b.kind()) {
    return types::Unexpected(types::MakeError("incompatible types for comparison"));
  }
  switch (a.kind()) {
    case Kind::kInteger: {
      int64_t x = a.AsInteger(), y = b.AsInteger();
      return x < y ? Order::kLess : x == y ? Order::kEqual : Order::kGreater;
    }
    case Kind::kNumber: {
      double x = a.AsNumber(), y = b.AsNumber();
      if (x < y) return Order::kLess;
      if (x == y) return Order::kEqual;
      // Only a NaN on either side reaches kUnordered.
      return x > y ? Order::kGreater : Order::kUnordered;
    }
    case Kind::kText: {
      // Texts compare byte by byte, lexicographically: "ab" is less than "b".
      int c = a.AsText().compare(b.AsText());
      return c < 0 ? Order::kLess : c == 0 ? Order::kEqual : Order::kGreater;
    }
    default:
      return types::Unexpected(types::MakeError("invalid type for comparison"));
  }
}

// A NaN is neither less than, equal to nor greater than anything: lt and
// le are false, gt and ge (the negations of le and lt) true.
FuncResult lt(CallContext&, Args a) {
  auto o = compare(a[0], a[1]);
  if (!o) return types::Unexpected(o.error());
  return Value::Bool(*o == Order::kLess);
}
FuncResult le(CallContext&, Args a) {
  auto o = compare(a[0], a[1]);
  if (!o) return types::Unexpected(o.error());
  return Value::Bool(*o == Order::kLess || *o == Order::kEqual);
}
FuncResult gt(CallContext&, Args a) {
  auto o = compare(a[0], a[1]);
  if (!o) return types::Unexpected(o.error());
  return Value::Bool(!(*o == Order::kLess || *o == Order::kEqual));
}
FuncResult ge(CallContext&, Args a) {
  auto o = compare(a[0], a[1]);
  if (!o) return types::Unexpected(o.error());
  return Value::Bool(*o != Order::kLess);
}

bool missing(Value v) { return v.IsNoValue() || v.IsNothing(); }

// Scalars of the same kind compare by value; a missing operand equals only
// a missing one; lists and objects do not compare.
types::Result<bool> equal(Value a, Value b) {
  // A missing operand never raises an error: it is equal to another missing one and unequal to
  // anything else.
  if (missing(a) || missing(b)) return missing(a) && missing(b);
  if (a.kind() != b.kind()) {
    return types::Unexpected(types::MakeError("incompatible types for comparison"));
  }
  switch (a.kind()) {
    case Kind::kBool:
      return a.AsBool() == b.AsBool();
    case Kind::kInteger:
      return a.AsInteger() == b.AsInteger();
    case Kind::kNumber:
      return a.AsNumber() == b.AsNumber();
    case Kind::kText:
      return a.AsText() == b.AsText();
    default:
      return types::Unexpected(types::MakeError("non-comparable type"));
  }
}

// eq a b c ...: whether a equals any of the others.
FuncResult eq(CallContext&, Args a) {
  if (a.size() < 2) return fail("missing argument for comparison");
  // The scan stops at the first match, so eq 1 1 "x" is true while eq 1 "x" 1 fails on the
  // incompatible pair.
  for (size_t i = 1; i < a.size(); ++i) {
    auto r = equal(a[0], a[i]);
    if (!r) return types::Unexpected(r.error());
    if (*r) return Value::Bool(true);
  }
  return Value::Bool(false);
}

FuncResult ne(CallContext&, Args a) {
  auto r = equal(a[0], a[1]);
  if (!r) return types::Unexpected(r.error());
  return Value::Bool(!*r);
}

size_t lengthOf(Value v) {
  switch (v.kind()) {
    case Kind::kText:
      return v.AsText().size();
    case Kind::kList:
    case Kind::kTextList:
      return v.Items().size();
    default:
      // Objects reach this branch; len sends nothing else here, and index and slice pass only
      // texts and lists.
      return v.Members().size();
  }
}

FuncResult len(CallContext& ctx, Args a) {
  switch (a[0].kind()) {
    case Kind::kText:
    case Kind::kList:
    case Kind::kTextList:
    case Kind::kObject:
      return ctx.arena().Integer(static_cast<int64_t>(lengthOf(a[0])));
    default:
      return fail(Cat({"len of type ", value::KindName(a[0].kind())}));
  }
}

// The index may equal cap, because a slice bound can be one past the end. index rejects that case
// itself.
types::Result<size_t> indexArg(Value i, size_t cap) {
  if (!i.is(Kind::kInteger)) {
    return types::Unexpected(
        types::MakeError(Cat({"cannot index slice/array with type ", value::KindName(i.kind())})));
  }
  int64_t x = i.AsInteger();
  // Negative values are tested first, so the unsigned cast only sees non-negative values.
  if (x < 0 || static_cast<uint64_t>(x) > cap) {
    return types::Unexpected(types::MakeError(Cat({"index out of range: ", std::to_string(x)})));
  }
  return static_cast<size_t>(x);
}

// index x i j ...: element i of a list, byte i of a text, key i of an
// object, and so on for each further index.
FuncResult index(CallContext& ctx, Args a) {
  Value item = a[0];
  for (size_t k = 1; k < a.size(); ++k) {
    Value i = a[k];
    switch (item.kind()) {
      case Kind::kList:
      case Kind::kTextList:
      case Kind::kText: {
        size_t n = lengthOf(item);
        auto x = indexArg(i, n);
        if (!x) return types::Unexpected(x.error());
        if (*x == n) return fail(Cat({"index out of range: ", std::to_string(*x)}));
        // Indexing a text yields the byte at that position as an integer in 0 to 255, not a
        // one-byte text.
        item = item.is(Kind::kText)
                   ? ctx.arena().Integer(static_cast<unsigned char>(item.AsText()[*x]))
                   : item.Items()[*x];
        break;
      }
      case Kind::kObject:
        if (!i.is(Kind::kText)) return fail("value has type that cannot be a map key");
        // The object branch does no range check: the key is looked up with Find, and its result
        // becomes the next item.
        item = item.Find(i.AsText());
        break;
      case Kind::kNoValue:
      case Kind::kNothing:
        return fail("index of untyped nil");
      default:
        return fail(Cat({"can't index item of type ", value::KindName(item.kind())}));
    }
  }
  return item;
}

// slice x i j: x[i:j] of a text (in bytes), list or text list; slice x i j k
// for lists only, taking x[i:j].
FuncResult slice(CallContext& ctx, Args a) {
  Value item = a[0];
  Args idx = a.subspan(1);
  if (missing(item)) return fail("slice of untyped nil");
  if (idx.size() > 3) return fail(Cat({"too many slice indexes: ", std::to_string(idx.size())}));
  bool is_text = item.is(Kind::kText);
  if (!is_text && !item.is(Kind::kList) && !item.is(Kind::kTextList)) {
    return fail(Cat({"can't slice item of type ", value::KindName(item.kind())}));
  }
  // A 3-index slice is allowed only for lists; for a text it fails before any bound is read.
  if (is_text && idx.size() == 3) return fail("cannot 3-index slice a string");
  size_t n = lengthOf(item);
  // Missing bounds default to 0 and the length: for slice "hello" 1 the bounds become {1, 5, 5},
  // which gives "ello".
  size_t bounds[3] = {0, n, n};
  for (size_t k = 0; k < idx.size(); ++k) {
    auto x = indexArg(idx[k], n);
    if (!x) return types::Unexpected(x.error());
    bounds[k] = *x;
  }
  // Each given bound must not exceed the next, so slice x 3 1 fails with "invalid slice index: 3 >
  // 1". A third index is only checked, and the result is always x[i:j].
  for (size_t k = 0; k + 1 < idx.size() && k < 2; ++k) {
    if (bounds[k] > bounds[k + 1]) {
      return fail(Cat({"invalid slice index: ", std::to_string(bounds[k]), " > ",
                       std::to_string(bounds[k + 1])}));
    }
  }
  if (bounds[0] > bounds[1]) {
    return fail(Cat(
        {"invalid slice index: ", std::to_string(bounds[0]), " > ", std::to_string(bounds[1])}));
  }
  size_t from = bounds[0], to = bounds[1];
  if (is_text) return ctx.arena().Text(item.AsText().substr(from, to - from));
  Args part = item.Items().subspan(from, to - from);
  // The result keeps the input's kind: a text list slices to a text list.
  return item.is(Kind::kTextList) ? ctx.arena().TextList(part) : ctx.arena().List(part);
}

// A text built by Append, which stops at the result limit.
template <bool (*Append)(std::string&, Args, size_t)>
FuncResult printed(CallContext& ctx, Args a) {
  // Builds the text through LimitedText, which passes the limit that Append stops at.
  return LimitedText(ctx, [a](std::string& out, size_t limit) { return Append(out, a, limit); });
}

FuncResult printf(CallContext& ctx, Args a) {
  std::string out;
  // The output bound is the smaller of the printf maximum and the call's result limit.
  // AppendPrintf returns false when its output would pass that bound.
  const size_t limit = std::min(fmt::kMaxPrintfOutput, ctx.result_limit());
  if (!fmt::AppendPrintf(out, a[0].AsText(), a.subspan(1), limit)) {
    return fail("printf output too large");
  }
  return ctx.arena().Text(out);
}

std::vector<Function> builtinFunctions() {
  // and, or and call share one entry point that throws if ever called, since the executor
  // evaluates them itself.
  auto* const engine = &evaluatedByExecutor;
  return {
      {"and", {K::kRaw, K::kRaw}, true, false, engine},
      {"call", {K::kRaw, K::kRaw}, true, true, engine},
      {"html", {K::kAny}, true, false, &printed<fmt::AppendHTML>},
      {"index", {K::kRaw, K::kRaw}, true, true, &index},
      {"slice", {K::kRaw, K::kRaw}, true, true, &slice},
      {"js", {K::kAny}, true, false, &printed<fmt::AppendJS>},
      {"len", {K::kRaw}, false, true, &len},
      {"not", {K::kRaw}, false, false, &notFn},
      {"or", {K::kRaw, K::kRaw}, true, false, engine},
      {"print", {K::kAny}, true, false, &printed<fmt::AppendPrint>},
      {"printf", {K::kText, K::kAny}, true, false, &printf},
      {"println", {K::kAny}, true, false, &printed<fmt::AppendPrintln>},
      {"urlquery", {K::kAny}, true, false, &printed<fmt::AppendURLQuery>},
      {"eq", {K::kRaw, K::kRaw}, true, true, &eq},
      {"ge", {K::kRaw, K::kRaw}, false, true, &ge},
      {"gt", {K::kRaw, K::kRaw}, false, true, &gt},
      {"le", {K::kRaw, K::kRaw}, false, true, &le},
      {"lt", {K::kRaw, K::kRaw}, false, true, &lt},
      {"ne", {K::kRaw, K::kRaw}, false, true, &ne},
  };
}

}  // namespace

const FuncTable& BuiltinTable() {
  // The table is built on first use and never freed, so references to it stay valid through
  // program exit.
  static const FuncTable* table = new FuncTable(builtinFunctions());
  return *table;
}

const Function* FindBuiltin(std::string_view name) { return BuiltinTable().Find(name); }

// Matches the exact names only; every other name, built-in or not, gives kNone.
Special SpecialOf(std::string_view name) {
  if (name == "and") return Special::kAnd;
  if (name == "or") return Special::kOr;
  if (name == "call") return Special::kCall;
  return Special::kNone;
}

}  // namespace planwarden::tmpl_ref

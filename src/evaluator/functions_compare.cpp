// eq and ne: deep equality in which values of different kinds never match
// (a number never equals an integer, a list never equals a text list).
#include <utility>
#include <vector>

#include "evaluator/functions_impl.h"

namespace planwarden::evaluator {

namespace {

bool isNil(Value v) { return v.IsNothing() || v.IsNoValue(); }

// Compares scalars; for two containers of the same kind and size, queues
// their elements in `pending` instead.
bool shallowEqual(Value a, Value b, std::vector<std::pair<Value, Value>>& pending) {
  if (isNil(a) || isNil(b)) return isNil(a) && isNil(b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kBool:
      return a.AsBool() == b.AsBool();
    case Kind::kNumber:
      return a.AsNumber() == b.AsNumber();
    case Kind::kInteger:
      return a.AsInteger() == b.AsInteger();
    case Kind::kText:
      return a.AsText() == b.AsText();
    case Kind::kList:
    case Kind::kTextList: {
      std::span<const Value> x = a.Items(), y = b.Items();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) pending.emplace_back(x[i], y[i]);
      return true;
    }
    case Kind::kObject: {
      std::span<const value::Member> x = a.Members(), y = b.Members();
      if (x.size() != y.size()) return false;
      // Members are sorted with unique keys: equal objects line up.
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].key.AsText() != y[i].key.AsText()) return false;
        pending.emplace_back(x[i].value, y[i].value);
      }
      return true;
    }
    default:
      return false;
  }
}

// Without recursion, since values made during execution may nest to any depth.
bool deepEqualOther(Value a, Value b) {
  // Scalars never touch the heap: the queue only fills for containers.
  std::vector<std::pair<Value, Value>> pending;
  if (!shallowEqual(a, b, pending)) return false;
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // The very same value; not for numbers, where NaN is unequal to itself.
    if (x == y && !x.is(Kind::kNumber)) continue;
    if (!shallowEqual(x, y, pending)) return false;
  }
  return true;
}

// Two texts, as most comparisons are, without a call.
inline bool deepEqual(Value a, Value b) {
  if (a.IsText() && b.IsText()) return value::SameText(a.AsText(), b.AsText());
  return deepEqualOther(a, b);
}

FuncResult eq(CallContext&, std::span<const Value> a) { return Value::Bool(deepEqual(a[0], a[1])); }
FuncResult ne(CallContext&, std::span<const Value> a) {
  return Value::Bool(!deepEqual(a[0], a[1]));
}

}  // namespace

void addComparisonFunctions(std::vector<tmpl::Function>& t) {
  const std::vector<ParamKind> two = {ParamKind::kAny, ParamKind::kAny};
  t.push_back({.name = "eq", .params = two, .impl = eq});
  t.push_back({.name = "ne", .params = two, .impl = ne});
}

}  // namespace planwarden::evaluator

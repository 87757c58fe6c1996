// Integer arithmetic with two's-complement wrap-around, and integer comparisons.
#include <cstdint>

#include "evaluator/functions_impl.h"

namespace planwarden::evaluator {

namespace {

// Unsigned arithmetic wraps without undefined behaviour; the conversion back
// to int64_t is modular.
int64_t wrap(uint64_t u) { return static_cast<int64_t>(u); }
// Reinterprets the integer's bits as unsigned so that sums, differences and products wrap modulo
// 2^64 instead of overflowing: add(INT64_MAX, 1) gives INT64_MIN.
uint64_t bits(Value v) { return static_cast<uint64_t>(v.AsInteger()); }

FuncResult integer(CallContext& ctx, int64_t i) { return ctx.arena().Integer(i); }

FuncResult add(CallContext& ctx, std::span<const Value> a) {
  return integer(ctx, wrap(bits(a[0]) + bits(a[1])));
}
FuncResult subtract(CallContext& ctx, std::span<const Value> a) {
  return integer(ctx, wrap(bits(a[0]) - bits(a[1])));
}
FuncResult multiply(CallContext& ctx, std::span<const Value> a) {
  return integer(ctx, wrap(bits(a[0]) * bits(a[1])));
}

// Truncated toward zero; dividing by -1 negates, so the most negative integer
// divided by -1 gives itself.
FuncResult divide(CallContext& ctx, std::span<const Value> a) {
  const int64_t x = a[0].AsInteger(), y = a[1].AsInteger();
  if (y == 0) return funcError("integer divide by zero");
  // x / -1 would overflow for INT64_MIN, so the negation is done unsigned: 0 - 2^63 wraps to 2^63,
  // which converts back to INT64_MIN.
  if (y == -1) return integer(ctx, wrap(0 - bits(a[0])));
  // Otherwise C++ division truncates toward zero: divide(-7, 2) is -3.
  return integer(ctx, x / y);
}

// The remainder has the sign of the dividend.
FuncResult mod(CallContext& ctx, std::span<const Value> a) {
  const int64_t x = a[0].AsInteger(), y = a[1].AsInteger();
  if (y == 0) return funcError("integer divide by zero");
  // Any integer modulo -1 is 0; answering directly avoids INT64_MIN % -1, which overflows.
  if (y == -1) return integer(ctx, 0);
  // mod(-7, 2) is -1 and mod(7, -2) is 1, following the dividend.
  return integer(ctx, x % y);
}

// One implementation for the four orderings, with the comparison fixed at compile time; the result
// is a Bool, not an integer.
template <bool (*Cmp)(int64_t, int64_t)>
FuncResult compare(CallContext&, std::span<const Value> a) {
  return Value::Bool(Cmp(a[0].AsInteger(), a[1].AsInteger()));
}
bool greater(int64_t x, int64_t y) { return x > y; }
bool less(int64_t x, int64_t y) { return x < y; }
bool greaterEqual(int64_t x, int64_t y) { return x >= y; }
bool lessEqual(int64_t x, int64_t y) { return x <= y; }

}  // namespace

// Registers the nine functions, each declared with two integer parameters; gt, lt, gte and lte are
// instances of the compare template.
void addArithmeticFunctions(std::vector<tmpl::Function>& t) {
  const std::vector<ParamKind> two = {ParamKind::kInteger, ParamKind::kInteger};
  t.push_back({.name = "add", .params = two, .impl = add});
  t.push_back({.name = "subtract", .params = two, .impl = subtract});
  t.push_back({.name = "multiply", .params = two, .impl = multiply});
  t.push_back({.name = "divide", .params = two, .impl = divide});
  t.push_back({.name = "mod", .params = two, .impl = mod});
  t.push_back({.name = "gt", .params = two, .impl = compare<greater>});
  t.push_back({.name = "lt", .params = two, .impl = compare<less>});
  t.push_back({.name = "gte", .params = two, .impl = compare<greaterEqual>});
  t.push_back({.name = "lte", .params = two, .impl = compare<lessEqual>});
}

}  // namespace planwarden::evaluator

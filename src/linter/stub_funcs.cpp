// The stub function table of template_syntax. The shapes follow the
// condition library's signatures; a linted template is never executed, so
// the bodies are the simplest that fit those shapes.
#include <span>

#include "linter/rules_basic.h"
#include "text/unicode.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::linter {

namespace {

using tmpl::CallContext;
using tmpl::FuncResult;
using tmpl::ParamKind;
using value::Value;
using Args = std::span<const Value>;

// These give constant results whatever the arguments: regexMatch, eq and "and" give true; ne and
// "or" give false; regexFind gives empty text, index gives nothing and len gives zero.
FuncResult returnTrue(CallContext&, Args) { return Value::Bool(true); }
FuncResult returnFalse(CallContext&, Args) { return Value::Bool(false); }
FuncResult returnEmptyText(CallContext&, Args) { return value::EmptyText(); }
FuncResult returnNothing(CallContext&, Args) { return Value::Nothing(); }
FuncResult returnZero(CallContext&, Args) { return Value::SmallInteger(0); }
// The result is regexReplace's last argument, so it keeps the text kind its params declare.
FuncResult returnLast(CallContext&, Args args) { return args.back(); }
// The sum is taken in uint64_t, where overflow wraps, and then converted back, so INT64_MAX + 1
// gives INT64_MIN without undefined behaviour.
FuncResult add(CallContext& ctx, Args a) {
  return Value::Integer(static_cast<int64_t>(static_cast<uint64_t>(a[0].AsInteger()) +
                                             static_cast<uint64_t>(a[1].AsInteger())),
                        ctx.arena());
}
// This uses the same wrapping arithmetic as add, applied to the difference.
FuncResult subtract(CallContext& ctx, Args a) {
  return Value::Integer(static_cast<int64_t>(static_cast<uint64_t>(a[0].AsInteger()) -
                                             static_cast<uint64_t>(a[1].AsInteger())),
                        ctx.arena());
}
// The new text is created through the call's arena, as add and subtract do for their integers.
FuncResult toLower(CallContext& ctx, Args a) {
  return ctx.arena().Text(text::ToLower(a[0].AsText()));
}
FuncResult toUpper(CallContext& ctx, Args a) {
  return ctx.arena().Text(text::ToUpper(a[0].AsText()));
}

}  // namespace

// The table is built once on the first call and shared by every later call. add, subtract, toLower
// and toUpper compute real values, and the other nine return fixed or passed-through results.
const tmpl::FuncTable& lintStubFunctions() {
  static const tmpl::FuncTable table({
      {.name = "regexMatch", .params = {ParamKind::kText, ParamKind::kText}, .impl = returnTrue},
      {.name = "regexFind",
       .params = {ParamKind::kText, ParamKind::kText},
       .impl = returnEmptyText},
      {.name = "regexReplace",
       .params = {ParamKind::kText, ParamKind::kText, ParamKind::kText},
       .impl = returnLast},
      {.name = "eq", .params = {ParamKind::kAny, ParamKind::kAny}, .impl = returnTrue},
      {.name = "ne", .params = {ParamKind::kAny, ParamKind::kAny}, .impl = returnFalse},
      {.name = "and", .params = {ParamKind::kBool}, .variadic = true, .impl = returnTrue},
      {.name = "or", .params = {ParamKind::kBool}, .variadic = true, .impl = returnFalse},
      {.name = "index", .params = {ParamKind::kAny, ParamKind::kAny}, .impl = returnNothing},
      {.name = "len", .params = {ParamKind::kAny}, .impl = returnZero},
      {.name = "add", .params = {ParamKind::kInteger, ParamKind::kInteger}, .impl = add},
      {.name = "subtract", .params = {ParamKind::kInteger, ParamKind::kInteger}, .impl = subtract},
      {.name = "toLower", .params = {ParamKind::kText}, .impl = toLower},
      {.name = "toUpper", .params = {ParamKind::kText}, .impl = toUpper},
  });
  return table;
}

}  // namespace planwarden::linter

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

FuncResult returnTrue(CallContext&, Args) { return Value::Bool(true); }
FuncResult returnFalse(CallContext&, Args) { return Value::Bool(false); }
FuncResult returnEmptyText(CallContext&, Args) { return value::EmptyText(); }
FuncResult returnNothing(CallContext&, Args) { return Value::Nothing(); }
FuncResult returnZero(CallContext&, Args) { return Value::SmallInteger(0); }
FuncResult returnLast(CallContext&, Args args) { return args.back(); }
FuncResult add(CallContext& ctx, Args a) {
  return Value::Integer(static_cast<int64_t>(static_cast<uint64_t>(a[0].AsInteger()) +
                                             static_cast<uint64_t>(a[1].AsInteger())),
                        ctx.arena());
}
FuncResult subtract(CallContext& ctx, Args a) {
  return Value::Integer(static_cast<int64_t>(static_cast<uint64_t>(a[0].AsInteger()) -
                                             static_cast<uint64_t>(a[1].AsInteger())),
                        ctx.arena());
}
FuncResult toLower(CallContext& ctx, Args a) {
  return ctx.arena().Text(text::ToLower(a[0].AsText()));
}
FuncResult toUpper(CallContext& ctx, Args a) {
  return ctx.arena().Text(text::ToUpper(a[0].AsText()));
}

}  // namespace

const tmpl::FuncTable& lintStubFunctions() {
  static const tmpl::FuncTable table({
      {"regexMatch", {ParamKind::kText, ParamKind::kText}, false, false, returnTrue},
      {"regexFind", {ParamKind::kText, ParamKind::kText}, false, false, returnEmptyText},
      {"regexReplace",
       {ParamKind::kText, ParamKind::kText, ParamKind::kText},
       false,
       false,
       returnLast},
      {"eq", {ParamKind::kAny, ParamKind::kAny}, false, false, returnTrue},
      {"ne", {ParamKind::kAny, ParamKind::kAny}, false, false, returnFalse},
      {"and", {ParamKind::kBool}, true, false, returnTrue},
      {"or", {ParamKind::kBool}, true, false, returnFalse},
      {"index", {ParamKind::kAny, ParamKind::kAny}, false, false, returnNothing},
      {"len", {ParamKind::kAny}, false, false, returnZero},
      {"add", {ParamKind::kInteger, ParamKind::kInteger}, false, false, add},
      {"subtract", {ParamKind::kInteger, ParamKind::kInteger}, false, false, subtract},
      {"toLower", {ParamKind::kText}, false, false, toLower},
      {"toUpper", {ParamKind::kText}, false, false, toUpper},
  });
  return table;
}

}  // namespace planwarden::linter

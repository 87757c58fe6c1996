// Function tables: the functions a template set may call, as plain data.
//
// Contract between the executor and a function: before calling `impl`, the
// executor checks the argument count and converts every argument to its
// parameter's kind following the template language's conversion rules (a
// mismatch is an execution error and `impl` is not called). So `impl` may rely
// on each argument's kind:
//   kInteger, kText, kBool  the value has exactly that kind
//   kList, kTextList, kObject  that kind; a missing value or nil arrives as
//                           Value::NilList() / Value::NilTextList() (the
//                           never-filled list) or an empty object
//   kAny                    any kind; a missing value arrives as nothing
//   kRaw                    any kind, a missing value kept as no value (for
//                           the engine's own built-ins that inspect it)
// For a variadic function the last entry of `params` is the kind of every
// extra argument: it takes params.size() - 1 fixed arguments, then any number. An error result ends
// the execution with an execution error; so does anything `impl` throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/error.h"
#include "types/result.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::tmpl {

// No single function result may hold more than this many bytes of text or
// elements (unless the execution sets a smaller limit): functions like
// replace multiply their input sizes, and printed forms of values that share
// parts grow far beyond the values themselves. Functions report "result too
// large" past it.
inline constexpr size_t kMaxResultBytes = size_t{256} << 20;

enum class ParamKind : uint8_t { kInteger, kText, kBool, kTextList, kObject, kList, kAny, kRaw };

struct Function;

// The kind of value a parameter requires; none for kAny and kRaw.
constexpr std::optional<value::Kind> RequiredKind(ParamKind k) {
  switch (k) {
    case ParamKind::kInteger:
      return value::Kind::kInteger;
    case ParamKind::kText:
      return value::Kind::kText;
    case ParamKind::kBool:
      return value::Kind::kBool;
    case ParamKind::kTextList:
      return value::Kind::kTextList;
    case ParamKind::kObject:
      return value::Kind::kObject;
    case ParamKind::kList:
      return value::Kind::kList;
    case ParamKind::kAny:
    case ParamKind::kRaw:
      break;
  }
  return std::nullopt;
}

// The kind argument i of a call of f is converted to: the last parameter's
// for the extra arguments of a variadic function (and for a piped value);
// kRaw for a function without parameters, whose count check fails first.
ParamKind ParamKindAt(const Function& f, size_t i);

// The value nil and a missing value stand for, for the kinds that have one.
bool EmptyOf(ParamKind k, value::Value* out);

// A parameter kind as messages name it: the type name of the kind it
// requires, "interface {}" when it takes any value.
std::string_view ParamKindName(ParamKind k);

// What a function can use besides its arguments: the arena that holds the
// values made during this execution, and the size limit of one result.
class CallContext {
 public:
  virtual ~CallContext() = default;
  virtual value::Arena& arena() = 0;
  virtual size_t result_limit() const { return kMaxResultBytes; }
};

using FuncResult = types::Result<value::Value>;
using FuncImpl = FuncResult (*)(CallContext& ctx, std::span<const value::Value> args);

// What a function returns when its result would pass the result limit.
inline FuncResult ResultTooLarge() {
  return types::Unexpected(types::MakeError("result too large"));
}

// A text result that `append(out, limit)` writes, returning false once the
// text would pass `limit` (the result limit); the function then fails with
// ResultTooLarge().
template <typename Append>
FuncResult LimitedText(CallContext& ctx, Append append) {
  std::string out;
  if (!append(out, ctx.result_limit())) return ResultTooLarge();
  return ctx.arena().Text(out);
}

struct Function {
  std::string_view name;
  std::vector<ParamKind> params;
  bool variadic = false;
  bool returns_error = false;  // documents the shape; errors end execution either way
  FuncImpl impl = nullptr;
};

// An immutable set of functions, looked up by name. Build once, share freely.
class FuncTable {
 public:
  FuncTable() = default;
  explicit FuncTable(std::vector<Function> functions);
  const Function* Find(std::string_view name) const;
  std::span<const Function> functions() const { return functions_; }

 private:
  std::vector<Function> functions_;  // sorted by name
};

}  // namespace planwarden::tmpl

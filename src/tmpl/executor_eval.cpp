// Expressions: a pipeline's code (code.h), run by one loop over the value
// stack; fields, variables, calls and the conversion of values to
// parameter kinds.
#include <exception>
#include <new>

#include "fmt/fmt.h"
#include "tmpl/executor.h"
#include "tmpl/strcat.h"
#include "value/print.h"

namespace planwarden::tmpl {

using value::Kind;
using value::Value;

namespace {

// Whether a value is of the kind a parameter requires, if it requires one.
bool hasKind(Value v, ParamKind k) {
  const std::optional<Kind> kind = RequiredKind(k);
  return !kind || v.is(*kind);
}

}  // namespace

// The loop. Every instruction that can fail returns false (or sets failed_)
// and the pipeline ends at once; its value is what is left on the stack.
Value Executor::evalPipeline(Value dot, const Pipeline* p) {
  Value* sp = stackFor(p);
  const Instr* const code = set_.code();
  const Instr* pc = code + p->start;
  const Instr* const end = pc + p->count;
  while (pc != end) {
    verifyDepth(sp, p);
    const Instr& in = *pc;
    if (in.line != 0) line_ = in.line;
    switch (in.op) {
      case Op::kDot:
        *sp = dot;
        if (in.conv != kNoConv && !convertInPlace(*sp, in.conv)) return kNone;
        ++sp;
        break;
      case Op::kConst:
        *sp++ = in.constant();
        break;
      case Op::kVar:
        *sp = varValue(in.var);
        if (failed_ || (in.conv != kNoConv && !convertInPlace(*sp, in.conv))) return kNone;
        ++sp;
        break;
      case Op::kFieldDot:
        *sp = dot;
        if (!field(*sp, in)) return kNone;
        ++sp;
        break;
      case Op::kField:
        if (!field(sp[-1], in)) return kNone;
        break;
      case Op::kConvert:
        if (!convertInPlace(sp[-1], in.conv)) return kNone;
        break;
      case Op::kCall:
        if (!call(sp, in)) return kNone;
        break;
      case Op::kAndOr:
        if (sp[-1].Truthy() == ((in.flags & kIsOr) != 0)) {
          // It decides: it is the value (in place of a piped one).
          if ((in.flags & kPiped) != 0) {
            sp[-2] = sp[-1];
            --sp;
          }
          pc = code + in.target;
          continue;
        }
        --sp;
        break;
      case Op::kDeclare:
      case Op::kAssign:
      case Op::kFail:
        if (!variableOrFail(sp, in)) return kNone;
        break;
      default:
        __builtin_unreachable();  // the parser emits no other op: no range check
    }
    ++pc;
  }
  return sp[-1];
}

// The stack, with room for the most values `p` holds at once.
inline Value* Executor::stackFor(const Pipeline* p) {
  if (stack_.size() < p->stack) stack_.resize(p->stack);
  return stack_.data();
}

// The parser sized the stack for every path (CheckCode): in builds that
// verify their code, a push past it stops the process.
inline void Executor::verifyDepth([[maybe_unused]] const Value* sp,
                                  [[maybe_unused]] const Pipeline* p) const {
#ifdef PW_VERIFY_CODE
  if (sp > stack_.data() + p->stack) __builtin_trap();
#endif
}

// The rarer instructions: a variable takes the value on top (`sp` is past
// it), or the code fails here, where the stack may be empty.
bool Executor::variableOrFail(const Value* sp, const Instr& in) {
  switch (in.op) {
    case Op::kDeclare:
      vars_.push_back({in.var, sp[-1]});
      return true;
    case Op::kAssign:
      setVar(in.var, sp[-1]);
      return !failed_;
    default:
      fail(std::string(set_.message(in.message)));
      return false;
  }
}

// A key of an object; a missing value stays missing, quietly. Then the
// instruction's conversion.
[[gnu::always_inline]] inline bool Executor::field(Value& v, const Instr& in) {
  if (v.IsObject() && (in.flags & kHasArgs) == 0) [[likely]] {
    const FieldName& key = *in.key;
    uint64_t at = key.hint.load(std::memory_order_relaxed);
    const uint64_t guess = at;
    const Value found = v.Find(key.name, at);
    if (at != guess) key.hint.store(at, std::memory_order_relaxed);
    if (options_.fields != nullptr) [[unlikely]] {
      tell(key, v, found);
    }
    v = found;
  } else if (!v.IsNoValue()) {
    return fieldFails(v, in);
  }
  return in.conv == kNoConv || convertInPlace(v, in.conv);
}

// The watch hears of a lookup, and whether the object is one this
// execution built (in its arena) or one of the data.
[[gnu::noinline]] void Executor::tell(const FieldName& key, Value object, Value found) {
  const bool built = arena_.MadeSince(value::Arena::Mark{}, object.Referenced());
  options_.fields->Looked({key, object, found, built});
}

// A key of a value it cannot be looked up in.
[[gnu::noinline]] bool Executor::fieldFails(Value v, const Instr& in) {
  const std::string_view name = in.key->name;
  switch (v.kind()) {
    case Kind::kObject:
      fail(Cat({name, " is not a method but has arguments"}));
      break;
    case Kind::kNothing:
      fail(Cat({"nil pointer evaluating interface {}.", name}));
      break;
    default:
      fail(Cat({"can't evaluate field ", name, " in type ", value::KindName(v.kind())}));
  }
  return false;
}

// Calls the function with the top `count` values (and the piped value below
// them, which goes last), leaving its result in their place.
[[gnu::always_inline]] inline bool Executor::call(Value*& sp, const Instr& in) {
  const Function& f = set_.function(in.call.fn);
  Value* args = sp - in.call.count;
  if ((in.flags & kPiped) != 0) {
    // The piped value was computed first but is the last argument.
    --args;
    const Value last = args[0];
    std::copy(args + 1, sp, args);
    sp[-1] = convert(last, ParamKindAt(f, in.call.count));
    if (failed_) return false;
  }
  if (in.special == Special::kCall || f.impl == nullptr) [[unlikely]] {
    return callFails(f, in);
  }
  FuncResult r = invoke(f, std::span<const Value>(args, static_cast<size_t>(sp - args)));
  if (!r) [[unlikely]] {
    fail(Cat({"error calling ", f.name, ": ", r.error().message()}));
    return false;
  }
  if (options_.trace != nullptr) [[unlikely]] {
    options_.trace->Called(f, line_, std::span<const Value>(args, static_cast<size_t>(sp - args)),
                           *r);
  }
  sp = args;
  *sp = *r;
  if (in.conv != kNoConv && !convertInPlace(*sp, in.conv)) return false;
  ++sp;
  return true;
}

// A fault inside a function is its error.
[[gnu::always_inline]] inline FuncResult Executor::invoke(const Function& f,
                                                          std::span<const Value> args) {
  try {
    return f.impl(*this, args);
  } catch (const std::exception& e) {
    return types::Unexpected(types::MakeError(e.what()));
  } catch (...) {
    return types::Unexpected(types::MakeError("fault"));
  }
}

[[gnu::noinline]] bool Executor::callFails(const Function& f, const Instr& in) {
  if (in.special == Special::kCall) {
    fail("call of a non-function: the data holds no functions");
  } else {
    fail(Cat({"error calling ", f.name, ": function without an implementation"}));
  }
  return false;
}

// Untyped parameters take any value, a missing one as nothing.
inline bool Executor::convertInPlace(Value& v, uint8_t kind) {
  if (kind == static_cast<uint8_t>(ParamKind::kAny)) {
    if (v.IsNoValue()) v = Value::Nothing();
    return true;
  }
  v = convert(v, static_cast<ParamKind>(kind));
  return !failed_;
}

Value Executor::varValue(uint32_t id) {
  for (size_t i = vars_.size(); i > frames_.back().var_base; --i) {
    if (vars_[i - 1].id == id) return vars_[i - 1].value;
  }
  fail(Cat({"undefined variable: ", set_.variable(id)}));
  return kNone;
}

void Executor::setVar(uint32_t id, Value v) {
  for (size_t i = vars_.size(); i > frames_.back().var_base; --i) {
    if (vars_[i - 1].id == id) {
      vars_[i - 1].value = v;
      ++assigns_;
      escapes(i - 1, v);
      return;
    }
  }
  fail(Cat({"undefined variable: ", set_.variable(id)}));
}

// Variable `var` took `v`: the ranges whose bodies it lies outside keep
// what their current element made, if `v` is part of that.
void Executor::escapes(size_t var, Value v) {
  const void* p = v.Referenced();
  if (p == nullptr) return;
  for (size_t i = ranges_.size(); i-- > 0;) {
    RangeState& r = ranges_[i];
    if (r.body_mark <= var) break;  // the variable is inside this body, and those below
    if (arena_.MadeSince(r.made, p)) r.escaped = true;
  }
}

// Values must be of the parameter's kind. A missing value becomes nothing
// for untyped parameters and an empty value for lists and objects; nothing
// is taken only by untyped parameters.
Value Executor::convert(Value v, ParamKind kind) {
  if (failed_) return kNone;
  if (v.IsNoValue()) {
    Value empty;
    if (EmptyOf(kind, &empty)) return empty;
    fail(Cat({"invalid value; expected ", ParamKindName(kind)}));
    return kNone;
  }
  if (v.IsNothing()) {
    if (kind == ParamKind::kAny || kind == ParamKind::kRaw) return v;
    fail(Cat({"wrong type for value; expected ", ParamKindName(kind), "; got <nil>"}));
    return kNone;
  }
  if (!hasKind(v, kind)) {
    fail(Cat({"wrong type for value; expected ", ParamKindName(kind), "; got ",
              value::KindName(v.kind())}));
    return kNone;
  }
  return v;
}

}  // namespace planwarden::tmpl

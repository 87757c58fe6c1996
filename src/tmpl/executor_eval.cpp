// Expressions: pipelines, commands, fields, variables, calls and the
// conversion of arguments to parameter kinds.
#include <exception>
#include <new>
#include <stdexcept>

#include "text/quote.h"
#include "tmpl/executor.h"
#include "tmpl/strcat.h"
#include "value/print.h"

namespace planwarden::tmpl {

using value::Kind;
using value::Value;

namespace {

const value::ObjectRep kEmptyObjectRep{0};

const char* kindName(ParamKind k) {
  switch (k) {
    case ParamKind::kInteger:
      return "int";
    case ParamKind::kText:
      return "string";
    case ParamKind::kBool:
      return "bool";
    case ParamKind::kTextList:
      return "[]string";
    case ParamKind::kObject:
      return "map[string]interface {}";
    case ParamKind::kList:
      return "[]interface {}";
    default:
      return "interface {}";
  }
}

// The kind a parameter requires of a value, if it requires one.
bool hasKind(Value v, ParamKind k) {
  switch (k) {
    case ParamKind::kInteger:
      return v.is(Kind::kInteger);
    case ParamKind::kText:
      return v.is(Kind::kText);
    case ParamKind::kBool:
      return v.is(Kind::kBool);
    case ParamKind::kTextList:
      return v.is(Kind::kTextList);
    case ParamKind::kObject:
      return v.is(Kind::kObject);
    case ParamKind::kList:
      return v.is(Kind::kList);
    default:
      return true;
  }
}

// The empty value nil and a missing value stand for, for the kinds that
// have one.
bool emptyOf(ParamKind k, Value* out) {
  switch (k) {
    case ParamKind::kList:
      *out = Value::NilList();
      return true;
    case ParamKind::kTextList:
      *out = Value::NilTextList();
      return true;
    case ParamKind::kObject:
      *out = Value::ObjectAt(&kEmptyObjectRep);
      return true;
    case ParamKind::kAny:
      *out = Value::Nothing();
      return true;
    case ParamKind::kRaw:
      *out = Value::NoValue();
      return true;
    default:
      return false;
  }
}

}  // namespace

// Runs the commands left to right, each getting the previous value as its
// last argument, then binds the declared variables.
Value Executor::evalPipeline(Value dot, const Pipeline* p) {
  Value v;
  for (size_t i = 0; i < p->cmds.size(); ++i) {
    v = evalCommand(dot, *p->cmds[i], i == 0 ? nullptr : &v);
    if (failed_) return kNone;
  }
  for (std::string_view name : p->decl) {
    if (p->is_assign) {
      setVar(name, v);
    } else {
      vars_.push_back({name, v});
    }
  }
  return v;
}

Value Executor::evalCommand(Value dot, const Command& cmd, const Value* final) {
  const Arg& first = *cmd.args[0];
  line_ = first.line != 0 ? first.line : line_;
  bool has_args = cmd.args.size() > 1 || final != nullptr;
  switch (first.kind) {
    case ArgKind::kField:
      return evalFieldChain(dot, first.fields, has_args);
    case ArgKind::kChain:
      return evalChain(dot, first, has_args);
    case ArgKind::kIdentifier:
      return evalFunction(dot, first, cmd.args.subspan(1), final);
    case ArgKind::kVariable:
      return evalVariable(first, has_args);
    default:
      break;
  }
  notAFunction(cmd.args, final);
  if (failed_) return kNone;
  switch (first.kind) {
    case ArgKind::kPipe:
      return evalPipeline(dot, first.pipe);
    case ArgKind::kBool:
      return Value::Bool(first.truth);
    case ArgKind::kDot:
      return dot;
    case ArgKind::kNil:
      fail("nil is not a command");
      return kNone;
    case ArgKind::kNumber:
      return untyped(*first.number);
    case ArgKind::kString:
      return first.constant;
    default:
      fail("can't evaluate command");
      return kNone;
  }
}

void Executor::notAFunction(std::span<const Arg* const> args, const Value* final) {
  if (args.size() > 1 || final != nullptr) {
    fail(Cat({"can't give argument to non-function ", SourceText(*args[0])}));
  }
}

Value Executor::evalFieldChain(Value receiver, std::span<const std::string_view> fields,
                               bool has_args) {
  for (size_t i = 0; i + 1 < fields.size() && !failed_; ++i) {
    receiver = evalField(receiver, fields[i], false);
  }
  if (failed_) return kNone;
  return evalField(receiver, fields.back(), has_args);
}

// A key of an object; a missing value stays missing, quietly.
Value Executor::evalField(Value receiver, std::string_view name, bool has_args) {
  switch (receiver.kind()) {
    case Kind::kNoValue:
      return kNone;
    case Kind::kObject:
      if (has_args) {
        fail(Cat({name, " is not a method but has arguments"}));
        return kNone;
      }
      return receiver.Find(name);
    case Kind::kNothing:
      fail(Cat({"nil pointer evaluating interface {}.", name}));
      return kNone;
    default:
      fail(Cat({"can't evaluate field ", name, " in type ", value::KindName(receiver.kind())}));
      return kNone;
  }
}

Value Executor::evalVariable(const Arg& a, bool has_args) {
  Value v = varValue(a.name);
  if (failed_) return kNone;
  if (a.fields.empty()) {
    if (has_args) fail(Cat({"can't give argument to non-function ", a.name}));
    return v;
  }
  return evalFieldChain(v, a.fields, has_args);
}

// (pipeline).a.b and fn.a: the base operand first, then the keys.
Value Executor::evalChain(Value dot, const Arg& a, bool has_args) {
  Value base = a.base->kind == ArgKind::kPipe ? evalPipeline(dot, a.base->pipe)
                                              : evalFunction(dot, *a.base, {}, nullptr);
  if (failed_) return kNone;
  return evalFieldChain(base, a.fields, has_args);
}

Value Executor::varValue(std::string_view name) {
  for (size_t i = vars_.size(); i > frames_.back().var_base; --i) {
    if (vars_[i - 1].name == name) return vars_[i - 1].value;
  }
  fail(Cat({"undefined variable: ", name}));
  return kNone;
}

void Executor::setVar(std::string_view name, Value v) {
  for (size_t i = vars_.size(); i > frames_.back().var_base; --i) {
    if (vars_[i - 1].name == name) {
      vars_[i - 1].value = v;
      return;
    }
  }
  fail(Cat({"undefined variable: ", name}));
}

// A number literal where any kind will do: a number when written with a
// fraction or exponent, an integer otherwise.
Value Executor::untyped(const NumberLit& n) {
  if (!n.untyped_ok) fail(Cat({n.text, " overflows int"}));
  return n.untyped;
}

Value Executor::evalFunction(Value dot, const Arg& fn, std::span<const Arg* const> args,
                             const Value* final) {
  const Function& f = *fn.func;
  if (f.variadic && f.params.empty()) {
    fail(Cat({"function ", fn.name, " is variadic without parameters"}));
    return kNone;
  }
  size_t num_in = args.size() + (final != nullptr ? 1 : 0);
  size_t num_fixed = f.variadic ? f.params.size() - 1 : args.size();
  if (f.variadic && num_in < num_fixed) {
    fail(Cat({"wrong number of args for ", fn.name, ": want at least ", std::to_string(num_fixed),
              " got ", std::to_string(args.size())}));
    return kNone;
  }
  if (!f.variadic && num_in != f.params.size()) {
    fail(Cat({"wrong number of args for ", fn.name, ": want ", std::to_string(f.params.size()),
              " got ", std::to_string(num_in)}));
    return kNone;
  }
  if (fn.special == Special::kAnd || fn.special == Special::kOr) {
    return evalAndOr(dot, fn, args, final);
  }
  size_t base = args_.size();
  for (size_t i = 0; i < args.size() && !failed_; ++i) {
    ParamKind k = i < num_fixed ? f.params[i] : f.params.back();
    Value v = evalArg(dot, k, *args[i]);
    args_.push_back(v);
  }
  if (final != nullptr && !failed_) {
    ParamKind k = num_in - 1 < f.params.size() ? f.params[num_in - 1] : f.params.back();
    args_.push_back(convert(*final, k));
  }
  if (failed_ || fn.special == Special::kCall) {
    args_.resize(base);
    if (!failed_) fail("call of a non-function: the data holds no functions");
    return kNone;
  }
  std::span<const Value> argv(args_.data() + base, args_.size() - base);
  FuncResult r = Value();
  try {
    if (f.impl == nullptr) throw std::logic_error("function without an implementation");
    r = f.impl(*this, argv);
  } catch (const std::exception& e) {
    r = types::Unexpected(types::MakeError(e.what()));
  } catch (...) {
    r = types::Unexpected(types::MakeError("fault"));
  }
  args_.resize(base);
  if (!r) {
    fail(Cat({"error calling ", fn.name, ": ", r.error().message()}));
    return kNone;
  }
  return *r;
}

// and, or: evaluate left to right, stop at the first empty (non-empty)
// argument and return it; otherwise the last one.
Value Executor::evalAndOr(Value dot, const Arg& fn, std::span<const Arg* const> args,
                          const Value* final) {
  bool is_or = fn.special == Special::kOr;
  Value v;
  for (const Arg* a : args) {
    v = evalArg(dot, ParamKind::kRaw, *a);
    if (failed_) return kNone;
    if (v.Truthy() == is_or) return v;
  }
  if (final != nullptr) v = convert(*final, ParamKind::kRaw);
  return v;
}

Value Executor::evalArg(Value dot, ParamKind kind, const Arg& a) {
  line_ = a.line != 0 ? a.line : line_;
  switch (a.kind) {
    case ArgKind::kDot:
      return convert(dot, kind);
    case ArgKind::kNil: {
      Value empty;
      if (emptyOf(kind, &empty)) return empty;
      fail(Cat({"cannot assign nil to ", kindName(kind)}));
      return kNone;
    }
    case ArgKind::kField:
      return convert(evalFieldChain(dot, a.fields, false), kind);
    case ArgKind::kVariable:
      return convert(evalVariable(a, false), kind);
    case ArgKind::kPipe:
      return convert(evalPipeline(dot, a.pipe), kind);
    case ArgKind::kIdentifier:
      return convert(evalFunction(dot, a, {}, nullptr), kind);
    case ArgKind::kChain:
      return convert(evalChain(dot, a, false), kind);
    default:
      return literalArg(kind, a);
  }
}

// Literals: integer parameters take integral number literals; text and
// boolean parameters their own literals; untyped ones any literal.
Value Executor::literalArg(ParamKind kind, const Arg& a) {
  switch (kind) {
    case ParamKind::kInteger:
      if (a.kind == ArgKind::kNumber && a.number->n.is_int) {
        return arena_.Integer(a.number->n.int_value);
      }
      fail(Cat({"expected integer; found ", SourceText(a)}));
      return kNone;
    case ParamKind::kText:
      if (a.kind == ArgKind::kString) return a.constant;
      fail(Cat({"expected string; found ", SourceText(a)}));
      return kNone;
    case ParamKind::kBool:
      if (a.kind == ArgKind::kBool) return Value::Bool(a.truth);
      fail(Cat({"expected bool; found ", SourceText(a)}));
      return kNone;
    case ParamKind::kAny:
    case ParamKind::kRaw:
      if (a.kind == ArgKind::kBool) return Value::Bool(a.truth);
      if (a.kind == ArgKind::kString) return a.constant;
      return untyped(*a.number);
    default:
      fail(Cat({"can't handle ", SourceText(a), " for arg of type ", kindName(kind)}));
      return kNone;
  }
}

// Other operands must already be of the parameter's kind. A missing value
// becomes nothing for untyped parameters and an empty value for lists and
// objects; nothing is taken only by untyped parameters.
Value Executor::convert(Value v, ParamKind kind) {
  if (failed_) return kNone;
  if (v.IsNoValue()) {
    Value empty;
    if (emptyOf(kind, &empty)) return empty;
    fail(Cat({"invalid value; expected ", kindName(kind)}));
    return kNone;
  }
  if (v.IsNothing()) {
    if (kind == ParamKind::kAny || kind == ParamKind::kRaw) return v;
    fail(Cat({"wrong type for value; expected ", kindName(kind), "; got <nil>"}));
    return kNone;
  }
  if (!hasKind(v, kind)) {
    fail(Cat(
        {"wrong type for value; expected ", kindName(kind), "; got ", value::KindName(v.kind())}));
    return kNone;
  }
  return v;
}

}  // namespace planwarden::tmpl

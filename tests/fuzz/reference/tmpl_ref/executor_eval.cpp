// Reference copy (see tests/fuzz/reference/README.md): do not change.
// Expressions: pipelines, commands, fields, variables, calls and the
// conversion of arguments to parameter kinds.
#include <exception>
#include <new>
#include <stdexcept>

#include "fmt/fmt.h"
#include "text/quote.h"
#include "tmpl_ref/executor.h"
#include "tmpl_ref/strcat.h"
#include "value/print.h"

namespace planwarden::tmpl_ref {

using value::Kind;
using value::Value;

namespace {

// A parameter kind as messages name it: the type name of the kind it
// requires, "interface {}" when it takes any value.
std::string_view kindName(ParamKind k) {
  const std::optional<Kind> kind = RequiredKind(k);
  return kind ? fmt::TypeName(*kind) : "interface {}";
}

// Whether a value is of the kind a parameter requires, if it requires one.
bool hasKind(Value v, ParamKind k) {
  const std::optional<Kind> kind = RequiredKind(k);
  return !kind || v.is(*kind);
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
      *out = value::EmptyObject();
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

namespace {

// Whether evaluating the operand means running a parenthesized pipeline.
bool runsPipeline(const Arg& a) {
  return a.kind == ArgKind::kPipe || (a.kind == ArgKind::kChain && a.base->kind == ArgKind::kPipe);
}

const Pipeline* pipelineOf(const Arg& a) {
  return a.kind == ArgKind::kPipe ? a.pipe : a.base->pipe;
}

// Parenthesized pipelines nested at most this deep (the outermost one
// counting as one) run in place, by recursion; deeper nesting goes on
// frames. Each level takes a few hundred bytes of stack.
constexpr int kInPlaceDepth = 8;

}  // namespace

// .a.b.c: each key in the value of the previous one. Inlined: most
// commands and arguments are a field chain.
Value Executor::evalFieldChain(Value receiver, std::span<const FieldName> fields, bool has_args) {
  for (size_t i = 0; i + 1 < fields.size() && !failed_; ++i) {
    receiver = evalField(receiver, fields[i], false);
  }
  if (failed_) return kNone;
  return evalField(receiver, fields.back(), has_args);
}

// A statement's pipeline. Most have no parenthesized pipelines that need
// frames and run in place, as the statement's own; the others go on in
// runFrames.
Value Executor::evalPipeline(Value dot, const Pipeline* p) {
  if (p->depth <= kInPlaceDepth + 1) return runInPlace(dot, p);
  ExprFrame root;
  const Value v = runPipe(pipeFrame(dot, p, root));
  if (!pushed_) return v;
  pushed_ = false;
  return runFrames(root);
}

Executor::ExprFrame& Executor::pipeFrame(Value dot, const Pipeline* p, ExprFrame& f) {
  f.is_call = false;
  f.pipe = p;
  f.dot = dot;
  f.next = 0;
  return f;
}

// Whether a parenthesized pipeline runs in place: when it nests little.
// Inside one that does, all do.
[[gnu::always_inline]] inline bool Executor::inPlace(const Pipeline& p) {
  return p.depth <= kInPlaceDepth;
}

// Runs a pipeline in place, by recursion: nothing inside it pushes frames.
// The commands run left to right, each getting the previous value as its
// last argument; then the declared variables are bound.
Value Executor::runInPlace(Value dot, const Pipeline* p) {
  Value v;
  for (size_t i = 0; i < p->cmds.size(); ++i) {
    v = startCommand(dot, *p->cmds[i], i == 0 ? nullptr : &v);
    if (failed_) return kNone;
  }
  if (!p->decl.empty()) bind(*p, v);
  return v;
}

void Executor::pushPipe(Value dot, const Pipeline* p) {
  pipeFrame(dot, p, expr_.emplace_back());
  pushed_ = true;
}

// The machine: the frame on top runs until it ends or pushes a frame for a
// parenthesized pipeline (pushed_); the value of a frame that ends goes to
// the one below. The bottom frame, the statement's pipeline, is `root`;
// the stack holds the frames above it. An error ends everything at once.
Value Executor::runFrames(ExprFrame& root) {
  Value v;
  bool ended = false;  // v is the value of a frame that ended above the top one
  while (true) {
    ExprFrame& f = expr_.empty() ? root : expr_.back();
    if (!ended) {
      v = f.is_call ? runCall(f) : runPipe(f);
      ended = !pushed_;
      pushed_ = false;
    } else if (f.is_call) {
      ended = endArg(f, v, &v);
    } else {
      endCommand(f, v);
      ended = false;
    }
    if (failed_) break;
    if (!ended) continue;
    if (&f == &root) return v;
    expr_.pop_back();
  }
  expr_.clear();
  return kNone;
}

// A pipeline on a frame: as runInPlace, but stops when a command pushes a
// frame (`f` may then be gone), to go on when that frame's value comes.
Value Executor::runPipe(ExprFrame& f) {
  const Pipeline* p = f.pipe;
  while (f.next < p->cmds.size()) {
    const Value v = startCommand(f.dot, *p->cmds[f.next], f.next == 0 ? nullptr : &f.acc);
    if (failed_ || pushed_) return kNone;
    f.acc = v;
    ++f.next;
  }
  bind(*p, f.acc);
  return f.acc;
}

// Binds the variables a pipeline declares or assigns to its value.
void Executor::bind(const Pipeline& p, Value v) {
  for (std::string_view name : p.decl) {
    if (p.is_assign) {
      setVar(name, v);
    } else {
      vars_.push_back({name, v});
    }
  }
}

// The value of the command that pushed a frame: a call's result, a
// parenthesized pipeline's value, or the base of a chain.
void Executor::endCommand(ExprFrame& f, Value v) {
  const Command& cmd = *f.pipe->cmds[f.next];
  const Arg& first = *cmd.args[0];
  if (first.kind == ArgKind::kChain) {
    v = evalFieldChain(v, first.fields, cmd.args.size() > 1 || f.next > 0);
  }
  f.acc = v;
  ++f.next;
}

// One command's value, unless it pushed a frame or failed.
Value Executor::startCommand(Value dot, const Command& cmd, const Value* final) {
  const Arg& first = *cmd.args[0];
  line_ = first.line != 0 ? first.line : line_;
  bool has_args = cmd.args.size() > 1 || final != nullptr;
  switch (first.kind) {
    case ArgKind::kField:
      return evalFieldChain(dot, first.fields, has_args);
    case ArgKind::kChain: {
      // (pipeline).a.b and fn.a: the base operand first, then the keys.
      Value base;
      if (first.base->kind != ArgKind::kPipe) {
        base = callNow(dot, *first.base);
      } else if (inPlace(*first.base->pipe)) {
        base = runInPlace(dot, first.base->pipe);
      } else {
        pushPipe(dot, first.base->pipe);
        return kNone;
      }
      if (failed_) return kNone;
      return evalFieldChain(base, first.fields, has_args);
    }
    case ArgKind::kIdentifier:
      if (!checkArity(first, cmd.args.size() - 1, final != nullptr)) return kNone;
      return call(dot, first, cmd.args.subspan(1), final);
    case ArgKind::kVariable:
      return evalVariable(first, has_args);
    default:
      break;
  }
  notAFunction(cmd.args, final);
  if (failed_) return kNone;
  switch (first.kind) {
    case ArgKind::kPipe:
      if (inPlace(*first.pipe)) return runInPlace(dot, first.pipe);
      pushPipe(dot, first.pipe);
      return kNone;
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

// The checks made before any argument of a call is evaluated: the number
// of arguments.
[[gnu::always_inline]] inline bool Executor::checkArity(const Arg& fn, size_t args,
                                                        bool has_final) {
  const Function& f = *fn.func;
  const size_t num_in = args + (has_final ? 1 : 0);
  if (f.variadic ? !f.params.empty() && num_in + 1 >= f.params.size() : num_in == f.params.size()) {
    return true;
  }
  return arityError(fn, args, has_final);
}

// Which check failed, in order, as an execution error.
[[gnu::noinline]] bool Executor::arityError(const Arg& fn, size_t args, bool has_final) {
  const Function& f = *fn.func;
  if (f.variadic && f.params.empty()) {
    fail(Cat({"function ", fn.name, " is variadic without parameters"}));
    return false;
  }
  size_t num_in = args + (has_final ? 1 : 0);
  size_t num_fixed = f.variadic ? f.params.size() - 1 : args;
  if (f.variadic && num_in < num_fixed) {
    fail(Cat({"wrong number of args for ", fn.name, ": want at least ", std::to_string(num_fixed),
              " got ", std::to_string(args)}));
    return false;
  }
  if (!f.variadic && num_in != f.params.size()) {
    fail(Cat({"wrong number of args for ", fn.name, ": want ", std::to_string(f.params.size()),
              " got ", std::to_string(num_in)}));
    return false;
  }
  return true;
}

namespace {

bool isAndOr(const Arg& fn) { return fn.special == Special::kAnd || fn.special == Special::kOr; }

// The kind argument i of a call is converted to: the last parameter's for
// the extra arguments of a variadic function, and for the piped value.
ParamKind paramKind(const std::vector<ParamKind>& params, size_t i) {
  return params[std::min(i, params.size() - 1)];
}

// and, or take values as they are.
ParamKind kindOf(const Arg& fn, size_t i) {
  return isAndOr(fn) ? ParamKind::kRaw : paramKind(fn.func->params, i);
}

}  // namespace

// A call that starts in place.
[[gnu::always_inline]] inline Value Executor::call(Value dot, const Arg& fn,
                                                   std::span<const Arg* const> args,
                                                   const Value* final) {
  return isAndOr(fn) ? runAndOr(dot, fn, args, final, args_.size(), 0, Value(), nullptr)
                     : runArgs(dot, fn, args, final, args_.size(), 0, nullptr);
}

// Evaluates the arguments of a call from `next` on, then calls. `base` is
// where the call's converted arguments start in args_. A call runs in place
// (`frame` null) until an argument is a parenthesized pipeline that needs
// frames: then the call moves to a frame of its own and the pipeline's
// frame goes on top.
Value Executor::runArgs(Value dot, const Arg& fn, std::span<const Arg* const> args,
                        const Value* final, size_t base, size_t next, ExprFrame* frame) {
  const std::vector<ParamKind>& params = fn.func->params;
  for (size_t i = next; i < args.size(); ++i) {
    const Arg& a = *args[i];
    const ParamKind kind = paramKind(params, i);
    Value v;
    if (!runsPipeline(a)) {
      v = argValue(dot, kind, a);
    } else if (inPlace(*pipelineOf(a))) {
      v = pipeArg(dot, a, kind);
    } else {
      return suspendCall(dot, fn, args, final, base, i, Value(), frame);
    }
    if (failed_) return kNone;
    args_.push_back(v);
  }
  if (final != nullptr) args_.push_back(convert(*final, paramKind(params, args.size())));
  if (failed_) return kNone;
  return invoke(fn, base);
}

// and, or: arguments left to right, as they are, stopping at the first
// empty (non-empty) one, which is the value; otherwise the last one. `acc`
// is the latest argument.
Value Executor::runAndOr(Value dot, const Arg& fn, std::span<const Arg* const> args,
                         const Value* final, size_t base, size_t next, Value acc,
                         ExprFrame* frame) {
  const bool is_or = fn.special == Special::kOr;
  for (size_t i = next; i < args.size(); ++i) {
    const Arg& a = *args[i];
    if (!runsPipeline(a)) {
      acc = argValue(dot, ParamKind::kRaw, a);
    } else if (inPlace(*pipelineOf(a))) {
      acc = pipeArg(dot, a, ParamKind::kRaw);
    } else {
      return suspendCall(dot, fn, args, final, base, i, acc, frame);
    }
    if (failed_) return kNone;
    if (acc.Truthy() == is_or) return acc;
  }
  return final != nullptr ? convert(*final, ParamKind::kRaw) : acc;
}

// An argument that is a parenthesized pipeline running in place.
Value Executor::pipeArg(Value dot, const Arg& a, ParamKind kind) {
  line_ = a.line != 0 ? a.line : line_;
  const Value v = runInPlace(dot, pipelineOf(a));
  if (failed_) return kNone;
  return argResult(a, v, kind);
}

// Argument i is a parenthesized pipeline that needs frames: the call moves
// to a frame of its own, if it has none yet, to go on with argument i + 1
// once the pipeline's frame, pushed on top, ends.
Value Executor::suspendCall(Value dot, const Arg& fn, std::span<const Arg* const> args,
                            const Value* final, size_t base, size_t i, Value acc,
                            ExprFrame* frame) {
  const Arg& a = *args[i];
  line_ = a.line != 0 ? a.line : line_;
  if (frame == nullptr) {
    const Value piped = final != nullptr ? *final : Value();  // may lie in expr_
    frame = &expr_.emplace_back();
    frame->is_call = true;
    frame->fn = &fn;
    frame->args = args;
    frame->dot = dot;
    frame->has_final = final != nullptr;
    frame->final = piped;
    frame->base = base;
  }
  frame->next = i + 1;
  frame->acc = acc;
  pushPipe(dot, pipelineOf(a));
  return kNone;
}

// A call on its frame, resumed after the pipeline of an argument ended.
Value Executor::runCall(ExprFrame& c) {
  const Value* final = c.has_final ? &c.final : nullptr;
  return isAndOr(*c.fn) ? runAndOr(c.dot, *c.fn, c.args, final, c.base, c.next, c.acc, &c)
                        : runArgs(c.dot, *c.fn, c.args, final, c.base, c.next, &c);
}

// An argument's value from the parenthesized pipeline it ran.
Value Executor::argResult(const Arg& a, Value v, ParamKind kind) {
  if (a.kind == ArgKind::kChain) v = evalFieldChain(v, a.fields, false);
  return convert(v, kind);
}

// The value of an argument whose pipeline ran on frames of its own; true
// when it decides an and or or (*out is then the call's value).
bool Executor::endArg(ExprFrame& c, Value v, Value* out) {
  const size_t i = c.next - 1;
  v = argResult(*c.args[i], v, kindOf(*c.fn, i));
  if (failed_) return false;
  if (!isAndOr(*c.fn)) {
    args_.push_back(v);
    return false;
  }
  c.acc = v;
  if (v.Truthy() != (c.fn->special == Special::kOr)) return false;
  *out = v;
  return true;
}

// Calls the function with the arguments from args_[base] on.
[[gnu::always_inline]] inline Value Executor::invoke(const Arg& fn, size_t base) {
  if (fn.special == Special::kCall) {
    args_.resize(base);
    fail("call of a non-function: the data holds no functions");
    return kNone;
  }
  const Function& f = *fn.func;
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

// A function named without arguments (an operand, or the base of fn.a).
Value Executor::callNow(Value dot, const Arg& fn) {
  if (!checkArity(fn, 0, false)) return kNone;
  return call(dot, fn, {}, nullptr);
}

// An argument that runs no parenthesized pipeline, converted to its
// parameter's kind.
Value Executor::argValue(Value dot, ParamKind kind, const Arg& a) {
  line_ = a.line != 0 ? a.line : line_;
  switch (a.kind) {
    case ArgKind::kDot:
      return convert(dot, kind);
    case ArgKind::kField:
      return convert(evalFieldChain(dot, a.fields, false), kind);
    case ArgKind::kVariable:
      return convert(evalVariable(a, false), kind);
    case ArgKind::kNil:
    case ArgKind::kIdentifier:
    case ArgKind::kChain:
      return rareArgValue(dot, kind, a);
    default:
      return literalArg(kind, a);
  }
}

// nil, and calls without arguments: out of line, to keep argValue light.
[[gnu::noinline]] Value Executor::rareArgValue(Value dot, ParamKind kind, const Arg& a) {
  switch (a.kind) {
    case ArgKind::kNil: {
      Value empty;
      if (emptyOf(kind, &empty)) return empty;
      fail(Cat({"cannot assign nil to ", kindName(kind)}));
      return kNone;
    }
    case ArgKind::kIdentifier:
      return convert(callNow(dot, a), kind);
    default: {
      Value base = callNow(dot, *a.base);
      if (failed_) return kNone;
      return convert(evalFieldChain(base, a.fields, false), kind);
    }
  }
}

void Executor::notAFunction(std::span<const Arg* const> args, const Value* final) {
  if (args.size() > 1 || final != nullptr) {
    fail(Cat({"can't give argument to non-function ", SourceText(*args[0])}));
  }
}

// A key of an object; a missing value stays missing, quietly.
Value Executor::evalField(Value receiver, const FieldName& field, bool has_args) {
  std::string_view name = field.name;
  switch (receiver.kind()) {
    case Kind::kNoValue:
      return kNone;
    case Kind::kObject: {
      if (has_args) {
        fail(Cat({name, " is not a method but has arguments"}));
        return kNone;
      }
      uint32_t at = field.hint.load(std::memory_order_relaxed);
      const uint32_t guess = at;
      Value v = receiver.Find(name, at);
      if (at != guess) field.hint.store(at, std::memory_order_relaxed);
      if (options_.fields != nullptr) [[unlikely]] {
        options_.fields->Looked(field, !v.IsNoValue());
      }
      return v;
    }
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
      ++assigns_;
      escapes(i - 1, v);
      return;
    }
  }
  fail(Cat({"undefined variable: ", name}));
}

// Variable `var` took `v`: the ranges whose bodies it lies outside keep
// what their current element made, if `v` is part of that.
void Executor::escapes(size_t var, Value v) {
  const void* p = v.Referenced();
  if (p == nullptr) return;
  for (size_t i = frames_.size(); i-- > 0;) {
    Frame& f = frames_[i];
    if (f.kind != Frame::kRange) continue;
    if (f.body_mark <= var) break;  // the variable is inside this body, and those below
    if (arena_.MadeSince(f.made, p)) f.escaped = true;
  }
}

// A number literal where any kind will do: a number when written with a
// fraction or exponent, an integer otherwise.
Value Executor::untyped(const NumberLit& n) {
  if (!n.untyped_ok) fail(Cat({n.text, " overflows int"}));
  return n.untyped;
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

}  // namespace planwarden::tmpl_ref

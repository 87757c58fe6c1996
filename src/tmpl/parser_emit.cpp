// The code of pipelines, emitted as the parser reads them. What it emits
// does what evaluating the operands in order did, checks included, in the
// same order: a command whose arguments cannot be given (a wrong count, a
// value that is not a function) fails before any of them runs, so its first
// instruction becomes that failure; arguments of a field chain are never
// evaluated, so their code goes.
#include <cstdio>
#include <cstdlib>

#include "fmt/fmt.h"
#include "tmpl/parser.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {
namespace {

bool isAndOr(const Operand& op) {
  return op.special == Special::kAnd || op.special == Special::kOr;
}

uint8_t conv(ParamKind k) { return k == ParamKind::kRaw ? kNoConv : static_cast<uint8_t>(k); }

// Why `args` arguments (and a piped one) cannot be given to f, or nothing.
std::string countError(const Function& f, std::string_view name, size_t args, bool piped) {
  const size_t num_in = args + (piped ? 1 : 0);
  if (f.variadic ? !f.params.empty() && num_in + 1 >= f.params.size() : num_in == f.params.size()) {
    return "";
  }
  if (f.variadic && f.params.empty())
    return Cat({"function ", name, " is variadic without parameters"});
  if (f.variadic) {
    return Cat({"wrong number of args for ", name, ": want at least ",
                std::to_string(f.params.size() - 1), " got ", std::to_string(args)});
  }
  return Cat({"wrong number of args for ", name, ": want ", std::to_string(f.params.size()),
              " got ", std::to_string(num_in)});
}

Instr withConst(value::Value v) {
  Instr in(Op::kConst);
  in.bits = v.bits();
  return in;
}

}  // namespace

void Parser::setLine(int line) {
  if (line != 0) pending_line_ = line;
}

void Parser::emit(Instr in) {
  in.line = pending_line_;
  pending_line_ = 0;
  set_->mutable_code().push_back(in);
}

void Parser::emitFail(std::string message) {
  Instr in(Op::kFail);
  in.message = set_->AddMessage(std::move(message));
  emit(in);
}

// The command fails at `at`, its first instruction, and nothing of it after
// that runs. The line is the command's.
void Parser::failAt(uint32_t at, std::string message) {
  const int line = pipes_.back().head.line;
  truncate(at);
  pending_line_ = line;
  emitFail(std::move(message));
}

void Parser::truncate(uint32_t at) {
  set_->mutable_code().resize(at);
  pending_line_ = 0;
}

void Parser::emitOperand(PipeFrame& f, Operand& op) {
  if (f.operands++ == 0) {
    f.head = op;
    emitHead(f, op);
    f.head_end = static_cast<uint32_t>(set_->mutable_code().size());
    return;
  }
  const Operand& head = f.head;
  if (head.kind != Operand::kIdentifier) {
    emitArg(op, ParamKind::kRaw);  // never runs: endOther drops it
    return;
  }
  if (!isAndOr(head)) {
    emitArg(op, ParamKindAt(*head.func, f.operands - 2));
    return;
  }
  // and, or: each argument as it is; one that decides is the value.
  emitArg(op, ParamKind::kRaw);
  Instr j(Op::kAndOr);
  if (head.special == Special::kOr) j.flags |= kIsOr;
  if (f.commands > 0) j.flags |= kPiped;
  j.target = f.jumps;
  f.jumps = static_cast<uint32_t>(set_->mutable_code().size()) + 1;
  emit(j);
}

// The keys after an operand: on the dot for a field chain, else on the
// value before them; the conversion on the last.
void Parser::emitKeys(const Operand& op, bool chain_start, uint8_t last_conv) {
  for (size_t i = 0; i < op.keys.size(); ++i) {
    Instr in(i == 0 && op.kind == Operand::kField ? Op::kFieldDot : Op::kField);
    if (i == 0 && chain_start) in.flags |= kChainStart;
    if (i + 1 == op.keys.size()) in.conv = last_conv;
    in.key = &op.keys[i];
    emit(in);
  }
}

// A function named without arguments: called at once, if it takes none.
void Parser::emitCallNow(const Operand& op, uint8_t last_conv) {
  std::string why = countError(*op.func, op.source, 0, false);
  if (!why.empty()) return emitFail(std::move(why));
  Instr in(Op::kCall, last_conv);
  in.special = op.special;
  in.call = {set_->AddFunction(op.func), 0};
  emit(in);
}

// Evaluating an operand sets its line first. A parenthesized pipeline's code
// is there already: its first instruction takes the line, unless it sets one
// of its own (which would come later).
void Parser::setOperandLine(const Operand& op) {
  const bool ran =
      op.kind == Operand::kPipe || (op.kind == Operand::kChain && op.base == Operand::kPipe);
  if (!ran) return setLine(op.line);
  Instr& first = set_->mutable_code()[op.code];
  if (first.line == 0) first.line = op.line;
}

// The first operand of a command. Its evaluation sets the command's line,
// before anything of it runs.
void Parser::emitHead(PipeFrame& f, Operand& op) {
  std::vector<Instr>& code = set_->mutable_code();
  setOperandLine(op);
  switch (op.kind) {
    case Operand::kField:
      emitKeys(op, false, kNoConv);
      f.last_key = static_cast<uint32_t>(code.size());
      return;
    case Operand::kVariable: {
      Instr in(Op::kVar);
      in.var = op.var;
      emit(in);
      emitKeys(op, false, kNoConv);
      f.last_key = op.keys.empty() ? 0 : static_cast<uint32_t>(code.size());
      return;
    }
    case Operand::kChain:
      if (op.base == Operand::kIdentifier) emitCallNow(op, kNoConv);
      emitKeys(op, true, kNoConv);
      f.last_key = static_cast<uint32_t>(code.size());
      return;
    case Operand::kBool:
    case Operand::kString:
      return emit(withConst(op.constant));
    case Operand::kDot:
      return emit(Instr(Op::kDot));
    case Operand::kNil:
      return emitFail("nil is not a command");
    case Operand::kNumber:
      if (!op.number.untyped_ok) return emitFail(Cat({op.number.text, " overflows int"}));
      return emit(withConst(op.number.untyped));
    case Operand::kIdentifier:  // called when the command ends
    case Operand::kPipe:        // its code is there
      return;
  }
}

// An argument, converted to its parameter's kind.
void Parser::emitArg(const Operand& op, ParamKind kind) {
  setOperandLine(op);
  switch (op.kind) {
    case Operand::kDot:
      return emit(Instr(Op::kDot, conv(kind)));
    case Operand::kField:
      return emitKeys(op, false, conv(kind));
    case Operand::kVariable: {
      Instr in(Op::kVar, op.keys.empty() ? conv(kind) : kNoConv);
      in.var = op.var;
      emit(in);
      return emitKeys(op, false, conv(kind));
    }
    case Operand::kNil: {
      value::Value empty;
      if (!EmptyOf(kind, &empty))
        return emitFail(Cat({"cannot assign nil to ", ParamKindName(kind)}));
      return emit(withConst(empty));
    }
    case Operand::kIdentifier:
      return emitCallNow(op, conv(kind));
    case Operand::kChain:
      if (op.base == Operand::kIdentifier) emitCallNow(op, kNoConv);
      return emitKeys(op, true, conv(kind));
    case Operand::kPipe:
      if (kind != ParamKind::kRaw) emit(Instr(Op::kConvert, conv(kind)));
      return;
    default:
      return emitLiteral(op, kind);
  }
}

// Literals: integer parameters take integral number literals; text and
// boolean parameters their own literals; untyped ones any literal.
void Parser::emitLiteral(const Operand& op, ParamKind kind) {
  const bool is_number = op.kind == Operand::kNumber;
  switch (kind) {
    case ParamKind::kInteger:
      if (is_number && op.number.n.is_int) {
        return emit(withConst(set_->constants().Integer(op.number.n.int_value)));
      }
      return emitFail(Cat({"expected integer; found ", op.source}));
    case ParamKind::kText:
      if (op.kind == Operand::kString) return emit(withConst(op.constant));
      return emitFail(Cat({"expected string; found ", op.source}));
    case ParamKind::kBool:
      if (op.kind == Operand::kBool) return emit(withConst(op.constant));
      return emitFail(Cat({"expected bool; found ", op.source}));
    case ParamKind::kAny:
    case ParamKind::kRaw:
      if (!is_number) return emit(withConst(op.constant));
      if (!op.number.untyped_ok) return emitFail(Cat({op.number.text, " overflows int"}));
      return emit(withConst(op.number.untyped));
    default:
      return emitFail(Cat({"can't handle ", op.source, " for arg of type ", ParamKindName(kind)}));
  }
}

// The end of a command whose first operand is a function: its count is
// checked before anything of it runs, then it is called (and, or: the
// arguments decide, the jumps go to the end).
void Parser::endCall(PipeFrame& f, bool piped) {
  const Operand& head = f.head;
  const uint32_t args = f.operands - 1;
  std::string why = countError(*head.func, head.source, args, piped);
  if (!why.empty()) return failAt(f.cmd_code, std::move(why));
  std::vector<Instr>& code = set_->mutable_code();
  if (!isAndOr(head)) {
    Instr in(Op::kCall);
    in.special = head.special;
    if (piped) in.flags |= kPiped;
    in.call = {set_->AddFunction(head.func), args};
    return emit(in);
  }
  // Without a piped value the last argument is the value when none
  // decided: it needs no test.
  if (!piped && f.jumps != 0) {
    f.jumps = code.back().target;
    code.pop_back();
  }
  const auto end = static_cast<uint32_t>(code.size());
  for (uint32_t j = f.jumps; j != 0;) {
    Instr& in = code[j - 1];
    j = in.target;
    in.target = end;
  }
}

// The end of any other command. A field chain takes no arguments: they are
// not evaluated, and the last key is looked up knowing it was given some.
// A variable without keys and the other values fail when given arguments.
void Parser::endOther(PipeFrame& f, bool has_args) {
  const Operand& head = f.head;
  switch (head.kind) {
    case Operand::kField:
    case Operand::kChain:
    case Operand::kVariable:
      truncate(f.head_end);
      if (!has_args) return;
      if (f.last_key != 0) {
        set_->mutable_code()[f.last_key - 1].flags |= kHasArgs;
      } else {
        emitFail(Cat({"can't give argument to non-function ", head.source}));
      }
      return;
    default:
      if (has_args) {
        const std::string_view what = head.kind == Operand::kPipe ? "operand" : head.source;
        failAt(f.cmd_code, Cat({"can't give argument to non-function ", what}));
      }
      return;
  }
}

// The most values the code from `from` on holds at once, on every path
// through it. Code that fails the check is a fault of this parser: builds
// that verify their code (debug, sanitizers, fuzzing) stop on it at once;
// others refuse the template rather than run it.
bool Parser::sizeStack(uint32_t from, uint32_t& most, std::string& error) const {
  const std::vector<Instr>& code = set_->mutable_code();
  CodeCheck check = CheckCode(std::span<const Instr>(code).subspan(from), from);
  if (check.error.empty()) {
    most = check.most;
    return true;
  }
#ifdef PW_VERIFY_CODE
  std::fprintf(stderr, "unsound pipeline code: %s\n", check.error.c_str());
  std::abort();
#endif
  error = "internal error: unsound code (" + check.error + ")";
  return false;
}

}  // namespace planwarden::tmpl

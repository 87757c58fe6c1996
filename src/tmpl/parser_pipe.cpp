// Pipelines, commands, operands and terms; their code is emitted as they are
// read (parser_emit.cpp).
#include <algorithm>
#include <cmath>

#include "text/number.h"
#include "text/quote.h"
#include "tmpl/builtins.h"
#include "tmpl/parser.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {
namespace {

bool startsCommand(ItemType t) {
  switch (t) {
    case ItemType::kBool:
    case ItemType::kCharConstant:
    case ItemType::kComplex:
    case ItemType::kDot:
    case ItemType::kField:
    case ItemType::kIdentifier:
    case ItemType::kNumber:
    case ItemType::kNil:
    case ItemType::kRawString:
    case ItemType::kString:
    case ItemType::kVariable:
    case ItemType::kLeftParen:
      return true;
    default:
      return false;
  }
}

// A complex value as printed: "(1+2i)"; the imaginary part always signed.
std::string complexText(double re, double im) {
  std::string imag = text::FormatNumber(im);
  std::string_view sign = imag[0] != '-' && imag[0] != '+' ? "+" : "";
  return Cat({"(", text::FormatNumber(re), sign, imag, "i)"});
}

// Commands after the first take the value before them: these cannot.
bool notExecutable(Operand::Kind k) {
  switch (k) {
    case Operand::kBool:
    case Operand::kDot:
    case Operand::kNil:
    case Operand::kNumber:
    case Operand::kString:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Pipeline: declarations? command ("|" command)*, up to `end`. A command
// is operand (space operand)*, up to "|" (consumed) or the end of the
// pipeline (left for the pipeline); an operand is a term and its fields. A
// "(" opens a pipeline of its own, on top of the stack; when it closes, the
// operand it makes continues the pipeline below.
const Pipeline* Parser::pipeline(TreeCtx& t, std::string_view context, ItemType end) {
  const size_t base = pipes_.size();
  enum { kCommand, kOperand, kAfterTerm } at = kCommand;
  Operand op;  // the term just read (kAfterTerm)
  openPipe(t, context, end, 0);
  while (!failed_) {
    PipeFrame& f = pipes_.back();
    if (at == kCommand) {
      Item token = nextNonSpace(t);
      if (token.type == f.end) {
        const Pipeline* whole = nullptr;
        if (!closePipe(t, &op, pipes_.size() == base + 1 ? &whole : nullptr)) break;
        if (pipes_.size() == base) return whole;
        at = kAfterTerm;
      } else if (startCommand(t, f, token)) {
        at = kOperand;
      }
    } else if (at == kOperand) {
      peekNonSpace(t);
      Item token = nextNonSpace(t);
      if (token.type != ItemType::kLeftParen) {
        if (term(t, token, &op)) {
          at = kAfterTerm;
        } else if (!failed_) {
          at = endCommand(t, f) ? kCommand : kOperand;  // no term: the command may end
        }
      } else if (pipes_.size() - base > kMaxParenDepth) {
        errorf(t, "max expression depth exceeded");
      } else {
        // Evaluating a parenthesized pipeline sets the line of its "(".
        setLine(token.line);
        if (openPipe(t, "parenthesized pipeline", ItemType::kRightParen, token.line)) {
          at = kCommand;
        }
      }
    } else {
      if (!fieldChain(t, op)) break;
      emitOperand(f, op);
      at = endCommand(t, f) ? kCommand : kOperand;
    }
  }
  pipes_.resize(base);
  return nullptr;
}

// Pushes a pipeline and reads its declarations.
bool Parser::openPipe(TreeCtx& t, std::string_view context, ItemType end, int paren_line) {
  PipeFrame& f = pipes_.emplace_back();
  f.context = context;
  f.end = end;
  f.line = peekNonSpace(t).line;
  f.paren_line = paren_line;
  f.decl = decl_.size();
  f.code = static_cast<uint32_t>(set_->mutable_code().size());
  return declarations(t, f);
}

// "$x :=", "$x =", and for range "$k, $v :=" at the start of a pipeline.
bool Parser::declarations(TreeCtx& t, PipeFrame& f) {
  for (;;) {
    Item v = peekNonSpace(t);
    if (v.type != ItemType::kVariable) return true;
    next(t);
    // "$x foo" needs three tokens of look-ahead to tell that $x is an
    // operand, not a declaration.
    Item after = peek(t);
    Item nx = peekNonSpace(t);
    if (nx.type == ItemType::kAssign || nx.type == ItemType::kDeclare) {
      f.is_assign = nx.type == ItemType::kAssign;
      nextNonSpace(t);
      decl_.push_back(set_->VariableId(v.val));
      declare(v.val);
      return true;
    }
    if (nx.type == ItemType::kChar && nx.val == ",") {
      nextNonSpace(t);
      decl_.push_back(set_->VariableId(v.val));
      declare(v.val);
      if (f.context == "range" && decl_.size() - f.decl < 2) {
        ItemType p = peekNonSpace(t).type;
        if (p == ItemType::kVariable || p == ItemType::kRightDelim || p == ItemType::kRightParen) {
          continue;  // the second variable of a range
        }
        errorf(t, "range can only initialize variables");
        return false;
      }
      errorf(t, Cat({"too many declarations in ", f.context}));
      return false;
    }
    if (after.type == ItemType::kSpace) {
      backup3(t, v, after);
    } else {
      backup2(t, v);
    }
    return true;
  }
}

// A command starts at `token`, which has been read.
bool Parser::startCommand(TreeCtx& t, PipeFrame& f, const Item& token) {
  if (!startsCommand(token.type)) {
    unexpected(t, token, f.context);
    return false;
  }
  backup(t);
  f.cmd_code = static_cast<uint32_t>(set_->mutable_code().size());
  f.operands = 0;
  f.last_key = 0;
  f.jumps = 0;
  return true;
}

// Pops the innermost pipeline, its end read: the outermost becomes a
// Pipeline (*outer), an inner one the operand it makes (*inner). False on
// an error.
bool Parser::closePipe(TreeCtx& t, Operand* inner, const Pipeline** outer) {
  PipeFrame& f = pipes_.back();
  if (f.commands == 0) {
    errorf(t, Cat({"missing value for ", f.context}));
    return false;
  }
  if (f.not_executable != 0) {
    errorf(t, Cat({"non executable command in pipeline stage ", std::to_string(f.not_executable)}));
    return false;
  }
  // The variables it declares or assigns take its value.
  for (size_t i = f.decl; i < decl_.size(); ++i) {
    Instr in(f.is_assign ? Op::kAssign : Op::kDeclare);
    in.var = decl_[i];
    emit(in);
  }
  if (outer != nullptr) {
    uint32_t most = 0;
    std::string unsound;
    if (!sizeStack(f.code, most, unsound)) {
      errorf(t, unsound);
      return false;
    }
    Pipeline* p = make<Pipeline>();
    p->line = f.line;
    p->is_assign = f.is_assign;
    p->decl = moveTail(decl_, f.decl);
    p->start = f.code;
    p->count = static_cast<uint32_t>(set_->mutable_code().size()) - f.code;
    p->stack = most;
    *outer = p;
  } else {
    decl_.resize(f.decl);
    *inner = Operand{};
    inner->kind = Operand::kPipe;
    inner->line = f.paren_line;
    inner->code = f.code;
  }
  pipes_.pop_back();
  return true;
}

// After an operand: a space (false: another operand follows), or the end of
// the command.
bool Parser::endCommand(TreeCtx& t, PipeFrame& f) {
  Item token = next(t);
  switch (token.type) {
    case ItemType::kSpace:
      return false;
    case ItemType::kRightDelim:
    case ItemType::kRightParen:
      backup(t);
      break;
    case ItemType::kPipe:
      break;
    default:
      unexpected(t, token, "operand");
      return true;
  }
  if (f.operands == 0) {
    errorf(t, "empty command");
    return true;
  }
  const bool piped = f.commands > 0;
  if (piped && f.not_executable == 0 && notExecutable(f.head.kind)) {
    f.not_executable = f.commands + 1;
  }
  if (f.head.kind == Operand::kIdentifier) {
    endCall(f, piped);
  } else {
    endOther(f, f.operands > 1 || piped);
  }
  ++f.commands;
  return true;
}

// The fields after a term: .Field*
bool Parser::fieldChain(TreeCtx& t, Operand& op) {
  if (peek(t).type != ItemType::kField) return true;
  const int line = peek(t).line;
  const uint32_t pos = peek(t).pos;
  switch (op.kind) {
    case Operand::kBool:
    case Operand::kString:
    case Operand::kNumber:
    case Operand::kNil:
    case Operand::kDot:
      errorf(t, Cat({"unexpected . after term ", text::Quote(op.source)}));
      return false;
    default:
      break;
  }
  std::vector<FieldName> keys(op.keys.begin(), op.keys.end());
  while (peek(t).type == ItemType::kField) {
    keys.emplace_back(next(t).val.substr(1), field_keys_++);
  }
  if (op.kind == Operand::kIdentifier || op.kind == Operand::kPipe) {
    op.base = op.kind;
    op.kind = Operand::kChain;
    op.line = line;
    op.pos = pos;
  }
  keys[0].pos = op.pos;
  auto* p = static_cast<FieldName*>(
      set_->pool()->allocate(sizeof(FieldName) * keys.size(), alignof(FieldName)));
  for (size_t i = 0; i < keys.size(); ++i) new (p + i) FieldName(keys[i]);
  op.keys = {p, keys.size()};
  return true;
}

// Term: a literal, function name, dot, field or variable; `token` has been
// read ("(" is the pipeline's). False (without an error, the token backed
// up) when it is none of them.
bool Parser::term(TreeCtx& t, const Item& token, Operand* op) {
  *op = Operand{};
  op->line = token.line;
  op->source = token.val;
  switch (token.type) {
    case ItemType::kIdentifier: {
      if (!hasFunction(token.val, &op->func)) {
        errorf(t, Cat({"function ", text::Quote(token.val), " not defined"}));
        return false;
      }
      op->kind = Operand::kIdentifier;
      if (op->func == FindBuiltin(token.val)) op->special = SpecialOf(token.val);
      return true;
    }
    case ItemType::kDot:
      op->kind = Operand::kDot;
      op->source = ".";
      return true;
    case ItemType::kNil:
      op->kind = Operand::kNil;
      op->source = "nil";
      return true;
    case ItemType::kVariable:
      return useVar(t, token, op);
    case ItemType::kField: {
      op->kind = Operand::kField;
      op->pos = token.pos;
      auto* key =
          static_cast<FieldName*>(set_->pool()->allocate(sizeof(FieldName), alignof(FieldName)));
      new (key) FieldName(token.val.substr(1), field_keys_++);
      key->pos = token.pos;
      op->keys = {key, 1};
      return true;
    }
    case ItemType::kBool:
      op->kind = Operand::kBool;
      op->constant = value::Value::Bool(token.val == "true");
      return true;
    case ItemType::kCharConstant:
    case ItemType::kComplex:
    case ItemType::kNumber:
      return number(t, token, op);
    case ItemType::kString:
    case ItemType::kRawString: {
      std::string s;
      if (!Unquote(token.val, &s)) {
        errorf(t, "invalid syntax");
        return false;
      }
      op->kind = Operand::kString;
      op->constant = set_->constants().Text(s);
      return true;
    }
    default:
      backup(t);
      return false;
  }
}

bool Parser::number(TreeCtx& t, const Item& token, Operand* op) {
  NumberForm form = token.type == ItemType::kCharConstant ? NumberForm::kChar
                    : token.type == ItemType::kComplex    ? NumberForm::kComplex
                                                          : NumberForm::kNumber;
  NumberLit& lit = op->number;
  lit.text = token.val;
  lit.is_char = form == NumberForm::kChar;
  if (auto err = ConvertNumber(token.val, form, &lit.n)) {
    errorf(t, *err);
    return false;
  }
  const NumberValue& n = lit.n;
  lit.untyped_ok = true;
  if (n.is_complex) {
    lit.untyped = set_->constants().Text(complexText(n.real, n.imag));
  } else if (UntypedIsNumber(token.val, n)) {
    lit.untyped = value::Value::Number(n.float_value);
  } else if (n.is_int) {
    lit.untyped = set_->constants().Integer(n.int_value);
  } else {
    lit.untyped_ok = false;  // fits only in 64 unsigned bits
  }
  op->kind = Operand::kNumber;
  return true;
}

bool Parser::useVar(TreeCtx& t, const Item& token, Operand* op) {
  auto it = latest_.find(token.val);
  if (it == latest_.end() || it->second < t.var_base) {
    errorf(t, Cat({"undefined variable ", text::Quote(token.val)}));
    return false;
  }
  op->kind = Operand::kVariable;
  op->pos = token.pos;
  op->var = set_->VariableId(token.val);
  return true;
}

}  // namespace planwarden::tmpl

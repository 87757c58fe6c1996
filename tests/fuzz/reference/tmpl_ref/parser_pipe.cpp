// Reference copy (see tests/fuzz/reference/README.md): do not change.
// Pipelines, commands, operands and terms.
#include <algorithm>
#include <cmath>

#include "text/number.h"
#include "text/quote.h"
#include "tmpl_ref/builtins.h"
#include "tmpl_ref/parser.h"
#include "tmpl_ref/strcat.h"

namespace planwarden::tmpl_ref {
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

}  // namespace

// Pipeline: declarations? command ("|" command)*, up to `end`. A command
// is operand (space operand)*, up to "|" (consumed) or the end of the
// pipeline (left for the pipeline); an operand is a term and its fields. A
// "(" opens a pipeline of its own, on top of the stack; when it closes, the
// term it makes continues the pipeline below.
const Pipeline* Parser::pipeline(TreeCtx& t, std::string_view context, ItemType end) {
  const size_t base = pipes_.size();
  enum { kCommand, kOperand, kAfterTerm } at = kCommand;
  const Arg* node = nullptr;  // the term just read (kAfterTerm)
  openPipe(t, context, end, 0);
  while (!failed_) {
    PipeFrame& f = pipes_.back();
    if (at == kCommand) {
      Item token = nextNonSpace(t);
      if (token.type == f.end) {
        int paren_line = f.paren_line;
        const Pipeline* p = closePipe(t);
        if (p == nullptr) break;
        if (pipes_.size() == base) return p;
        pipes_.back().inner = std::max(pipes_.back().inner, p->depth);
        node = parenthesized(p, paren_line);
        at = kAfterTerm;
      } else if (startCommand(t, f, token)) {
        at = kOperand;
      }
    } else if (at == kOperand) {
      peekNonSpace(t);
      Item token = nextNonSpace(t);
      if (token.type != ItemType::kLeftParen) {
        node = term(t, token);
        at = kAfterTerm;
      } else if (pipes_.size() - base > kMaxParenDepth) {
        errorf(t, "max expression depth exceeded");
      } else if (openPipe(t, "parenthesized pipeline", ItemType::kRightParen, token.line)) {
        at = kCommand;
      }
    } else {
      const Arg* a = node == nullptr ? nullptr : fieldChain(t, node);
      if (failed_) break;
      if (a != nullptr) args_.push_back(a);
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
  f.cmds = cmds_.size();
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
      decl_.push_back(v.val);
      declare(v.val);
      return true;
    }
    if (nx.type == ItemType::kChar && nx.val == ",") {
      nextNonSpace(t);
      decl_.push_back(v.val);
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
  f.cmd = make<Command>();
  f.cmd->line = peekNonSpace(t).line;
  f.args = args_.size();
  return true;
}

const Arg* Parser::parenthesized(const Pipeline* p, int line) {
  Arg* a = make<Arg>();
  a->kind = ArgKind::kPipe;
  a->line = line;
  a->pipe = p;
  return a;
}

// Pops the innermost pipeline, its end read; nullptr on an error.
const Pipeline* Parser::closePipe(TreeCtx& t) {
  PipeFrame& f = pipes_.back();
  checkPipeline(t, std::span(cmds_).subspan(f.cmds), f.context);
  if (failed_) return nullptr;
  Pipeline* p = make<Pipeline>();
  p->line = f.line;
  p->is_assign = f.is_assign;
  p->decl = moveTail(decl_, f.decl);
  p->cmds = moveTail(cmds_, f.cmds);
  p->depth = f.inner + 1;
  pipes_.pop_back();
  return p;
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
  if (args_.size() == f.args) {
    errorf(t, "empty command");
    return true;
  }
  f.cmd->args = moveTail(args_, f.args);
  cmds_.push_back(f.cmd);
  return true;
}

void Parser::checkPipeline(TreeCtx& t, std::span<const Command* const> cmds,
                           std::string_view context) {
  if (cmds.empty()) return errorf(t, Cat({"missing value for ", context}));
  // Only the first command may start with a value that is not executable.
  for (size_t i = 1; i < cmds.size(); ++i) {
    switch (cmds[i]->args[0]->kind) {
      case ArgKind::kBool:
      case ArgKind::kDot:
      case ArgKind::kNil:
      case ArgKind::kNumber:
      case ArgKind::kString:
        return errorf(t, Cat({"non executable command in pipeline stage ", std::to_string(i + 1)}));
      default:
        break;
    }
  }
}

// The fields after a term: .Field*
const Arg* Parser::fieldChain(TreeCtx& t, const Arg* node) {
  if (peek(t).type != ItemType::kField) return node;
  int line = peek(t).line;
  const uint32_t pos = peek(t).pos;
  std::vector<FieldName> fields;
  if (node->kind == ArgKind::kField || node->kind == ArgKind::kVariable) {
    fields.assign(node->fields.begin(), node->fields.end());
  }
  while (peek(t).type == ItemType::kField) {
    fields.emplace_back(next(t).val.substr(1), field_keys_++);
  }
  switch (node->kind) {
    case ArgKind::kBool:
    case ArgKind::kString:
    case ArgKind::kNumber:
    case ArgKind::kNil:
    case ArgKind::kDot:
      errorf(t, Cat({"unexpected . after term ", text::Quote(SourceText(*node))}));
      return nullptr;
    default:
      break;
  }
  Arg* a = make<Arg>();
  if (node->kind == ArgKind::kField || node->kind == ArgKind::kVariable) {
    *a = *node;
  } else {
    a->kind = ArgKind::kChain;
    a->line = line;
    a->pos = pos;
    a->base = node;
  }
  a->fields = moveTail(fields, 0);
  return a;
}

// Term: a literal, function name, dot, field or variable; `token` has been
// read ("(" is the pipeline's). nullptr (without an error, the token backed
// up) when it is none of them.
const Arg* Parser::term(TreeCtx& t, const Item& token) {
  Arg* a = nullptr;
  switch (token.type) {
    case ItemType::kIdentifier: {
      const Function* f;
      if (!hasFunction(token.val, &f)) {
        errorf(t, Cat({"function ", text::Quote(token.val), " not defined"}));
        return nullptr;
      }
      a = make<Arg>();
      a->kind = ArgKind::kIdentifier;
      a->name = token.val;
      a->func = f;
      if (f == FindBuiltin(token.val)) a->special = SpecialOf(token.val);
      break;
    }
    case ItemType::kDot:
      (a = make<Arg>())->kind = ArgKind::kDot;
      break;
    case ItemType::kNil:
      (a = make<Arg>())->kind = ArgKind::kNil;
      break;
    case ItemType::kVariable:
      return useVar(t, token);
    case ItemType::kField:
      a = make<Arg>();
      a->kind = ArgKind::kField;
      a->pos = token.pos;
      a->fields = one(FieldName(token.val.substr(1), field_keys_++));
      break;
    case ItemType::kBool:
      a = make<Arg>();
      a->kind = ArgKind::kBool;
      a->truth = token.val == "true";
      break;
    case ItemType::kCharConstant:
    case ItemType::kComplex:
    case ItemType::kNumber:
      return number(t, token);
    case ItemType::kString:
    case ItemType::kRawString: {
      std::string s;
      if (!Unquote(token.val, &s)) {
        errorf(t, "invalid syntax");
        return nullptr;
      }
      a = make<Arg>();
      a->kind = ArgKind::kString;
      a->source = token.val;
      a->constant = set_->constants().Text(s);
      break;
    }
    default:
      backup(t);
      return nullptr;
  }
  a->line = token.line;
  return a;
}

const Arg* Parser::number(TreeCtx& t, const Item& token) {
  NumberForm form = token.type == ItemType::kCharConstant ? NumberForm::kChar
                    : token.type == ItemType::kComplex    ? NumberForm::kComplex
                                                          : NumberForm::kNumber;
  NumberLit* lit = make<NumberLit>();
  lit->text = token.val;
  lit->is_char = form == NumberForm::kChar;
  if (auto err = ConvertNumber(token.val, form, &lit->n)) {
    errorf(t, *err);
    return nullptr;
  }
  const NumberValue& n = lit->n;
  lit->untyped_ok = true;
  if (n.is_complex) {
    lit->untyped = set_->constants().Text(complexText(n.real, n.imag));
  } else if (UntypedIsNumber(token.val, n)) {
    lit->untyped = value::Value::Number(n.float_value);
  } else if (n.is_int) {
    lit->untyped = set_->constants().Integer(n.int_value);
  } else {
    lit->untyped_ok = false;  // fits only in 64 unsigned bits
  }
  Arg* a = make<Arg>();
  a->kind = ArgKind::kNumber;
  a->line = token.line;
  a->number = lit;
  return a;
}

const Arg* Parser::useVar(TreeCtx& t, const Item& token) {
  auto it = latest_.find(token.val);
  if (it == latest_.end() || it->second < t.var_base) {
    errorf(t, Cat({"undefined variable ", text::Quote(token.val)}));
    return nullptr;
  }
  Arg* a = make<Arg>();
  a->kind = ArgKind::kVariable;
  a->line = token.line;
  a->pos = token.pos;
  a->name = token.val;
  return a;
}

}  // namespace planwarden::tmpl_ref

// Pipelines, commands, operands and terms.
#include <cmath>

#include "text/number.h"
#include "text/quote.h"
#include "tmpl/builtins.h"
#include "tmpl/parser.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {
namespace {

constexpr int kMaxParenDepth = 10000;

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

// Pipeline: declarations? command ("|" command)*, up to `end`.
const Pipeline* Parser::pipeline(TreeCtx& t, std::string_view context, ItemType end) {
  Item first = peekNonSpace(t);
  std::vector<std::string_view> decl;
  bool is_assign = false;
  for (;;) {
    Item v = peekNonSpace(t);
    if (v.type != ItemType::kVariable) break;
    next(t);
    // "$x foo" needs three tokens of look-ahead to tell that $x is an
    // operand, not a declaration.
    Item after = peek(t);
    Item nx = peekNonSpace(t);
    if (nx.type == ItemType::kAssign || nx.type == ItemType::kDeclare) {
      is_assign = nx.type == ItemType::kAssign;
      nextNonSpace(t);
      decl.push_back(v.val);
      declare(t, v.val);
      break;
    }
    if (nx.type == ItemType::kChar && nx.val == ",") {
      nextNonSpace(t);
      decl.push_back(v.val);
      declare(t, v.val);
      if (context == "range" && decl.size() < 2) {
        ItemType p = peekNonSpace(t).type;
        if (p == ItemType::kVariable || p == ItemType::kRightDelim || p == ItemType::kRightParen) {
          continue;  // the second variable of a range
        }
        errorf(t, "range can only initialize variables");
        return nullptr;
      }
      errorf(t, Cat({"too many declarations in ", context}));
      return nullptr;
    }
    if (after.type == ItemType::kSpace) {
      backup3(t, v, after);
    } else {
      backup2(t, v);
    }
    break;
  }
  std::vector<const Command*> cmds;
  for (;;) {
    Item token = nextNonSpace(t);
    if (token.type == end) {
      checkPipeline(t, cmds, context);
      if (failed_) return nullptr;
      Pipeline* p = make<Pipeline>();
      p->line = first.line;
      p->is_assign = is_assign;
      p->decl = copy(decl);
      p->cmds = copy(cmds);
      return p;
    }
    if (!startsCommand(token.type)) {
      unexpected(t, token, context);
      return nullptr;
    }
    backup(t);
    const Command* c = command(t);
    if (failed_) return nullptr;
    cmds.push_back(c);
  }
}

void Parser::checkPipeline(TreeCtx& t, const std::vector<const Command*>& cmds,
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

// Command: operand (space operand)*, up to "|" (consumed) or the end of the
// pipeline (left for the caller).
const Command* Parser::command(TreeCtx& t) {
  Command* cmd = make<Command>();
  cmd->line = peekNonSpace(t).line;
  std::vector<const Arg*> args;
  for (;;) {
    peekNonSpace(t);
    const Arg* a = operand(t);
    if (failed_) return nullptr;
    if (a != nullptr) args.push_back(a);
    Item token = next(t);
    switch (token.type) {
      case ItemType::kSpace:
        continue;
      case ItemType::kRightDelim:
      case ItemType::kRightParen:
        backup(t);
        break;
      case ItemType::kPipe:
        break;
      default:
        unexpected(t, token, "operand");
        return nullptr;
    }
    break;
  }
  if (args.empty()) {
    errorf(t, "empty command");
    return nullptr;
  }
  cmd->args = copy(args);
  return cmd;
}

// Operand: term .Field*
const Arg* Parser::operand(TreeCtx& t) {
  const Arg* node = term(t);
  if (node == nullptr || failed_) return nullptr;
  if (peek(t).type != ItemType::kField) return node;
  int line = peek(t).line;
  std::vector<std::string_view> fields;
  if (node->kind == ArgKind::kField || node->kind == ArgKind::kVariable) {
    fields.assign(node->fields.begin(), node->fields.end());
  }
  while (peek(t).type == ItemType::kField) fields.push_back(next(t).val.substr(1));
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
    a->base = node;
  }
  a->fields = copy(fields);
  return a;
}

// Term: a literal, function name, dot, field, variable or parenthesized
// pipeline. nullptr (without an error) when the next token is none of them.
const Arg* Parser::term(TreeCtx& t) {
  Item token = nextNonSpace(t);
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
      a->fields = copy(std::vector<std::string_view>{token.val.substr(1)});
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
    case ItemType::kLeftParen: {
      if (t.stack_depth >= kMaxParenDepth) {
        errorf(t, "max expression depth exceeded");
        return nullptr;
      }
      if (!enterNesting(t)) return nullptr;
      ++t.stack_depth;
      const Pipeline* p = pipeline(t, "parenthesized pipeline", ItemType::kRightParen);
      --t.stack_depth;
      --nesting_;
      if (failed_) return nullptr;
      a = make<Arg>();
      a->kind = ArgKind::kPipe;
      a->pipe = p;
      break;
    }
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
  if (!t.var_count.contains(token.val)) {
    errorf(t, Cat({"undefined variable ", text::Quote(token.val)}));
    return nullptr;
  }
  Arg* a = make<Arg>();
  a->kind = ArgKind::kVariable;
  a->line = token.line;
  a->name = token.val;
  return a;
}

}  // namespace planwarden::tmpl

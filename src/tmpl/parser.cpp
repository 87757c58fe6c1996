/*
 * Turns the lexer's tokens into node trees. Run parses the main text under the set's name, stores
 * each tree through add, and hands them to the set. Each TreeCtx keeps a small stack of
 * pushed-back tokens, and all contexts read one shared lexer. The first error sets failed_, and
 * every loop stops on it. Variables are tracked per context, with a count per name so that
 * shadowing unwinds correctly.
 */
#include "tmpl/parser.h"

#include "text/quote.h"
#include "tmpl/builtins.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {

// The lexer is told whether the caller's table lacks functions named break and continue.
Parser::Parser(TemplateSet* set, const FuncTable& funcs, int max_nesting)
    : set_(set),
      funcs_(funcs),
      set_name_(set->name()),
      lex_(set->source(), funcs.Find("break") == nullptr, funcs.Find("continue") == nullptr),
      max_nesting_(max_nesting) {}

bool Parser::Run() {
  TreeCtx t;
  startParse(t, set_name_);
  parse(t);
  // add can itself fail (a duplicate definition), so failed_ is checked again after it.
  if (!failed_) add(t);
  if (failed_) return false;
  std::vector<Tree> trees;
  trees.reserve(trees_.size());
  // trees_ is a std::map, so this already walks the trees in name order.
  for (const auto& [name, root] : trees_) trees.push_back(Tree{name, root});
  set_->SetTrees(std::move(trees));
  return true;
}

// --- token buffer -------------------------------------------------------

Item Parser::next(TreeCtx& t) {
  // token works as a stack: the next token is token[peek_count - 1]. When the stack is empty, a
  // fresh token is lexed into token[0]. After peek, peek_count is 1, and next lowers it to 0 and
  // returns token[0].
  if (t.peek_count > 0) {
    --t.peek_count;
  } else {
    t.token[0] = lex_.Next();
  }
  return t.token[t.peek_count];
}

// token[0] still holds the last lexed token. With peek_count 2, next returns t1 first, then
// token[0].
void Parser::backup2(TreeCtx& t, const Item& t1) {
  t.token[1] = t1;
  t.peek_count = 2;
}

// Replays t2, then t1, then token[0].
void Parser::backup3(TreeCtx& t, const Item& t2, const Item& t1) {
  t.token[1] = t1;
  t.token[2] = t2;
  t.peek_count = 3;
}

Item Parser::peek(TreeCtx& t) {
  if (t.peek_count > 0) return t.token[t.peek_count - 1];
  t.peek_count = 1;
  t.token[0] = lex_.Next();
  return t.token[0];
}

Item Parser::nextNonSpace(TreeCtx& t) {
  Item token;
  do {
    token = next(t);
  } while (token.type == ItemType::kSpace);
  return token;
}

Item Parser::peekNonSpace(TreeCtx& t) {
  Item token = nextNonSpace(t);
  backup(t);
  return token;
}

// --- errors ---------------------------------------------------------------

void Parser::errorf(TreeCtx& t, std::string_view msg) {
  // Only the first error is kept; later calls are ignored.
  if (failed_) return;
  failed_ = true;
  // token[0] holds this context's most recently lexed token, so the reported line is that token's
  // line.
  error_ = Cat({"template: ", set_name_, ":", std::to_string(t.token[0].line), ": ", msg});
}

void Parser::unexpected(TreeCtx& t, const Item& token, std::string_view context) {
  if (token.type == ItemType::kError) {
    std::string extra;
    if (t.action_line != 0 && t.action_line != token.line) {
      extra = Cat({" in action started at ", set_name_, ":", std::to_string(t.action_line)});
      // "unclosed action in action started at" reads badly.
      if (token.val.ends_with(" action")) extra.erase(0, std::string_view(" in action").size());
    }
    errorf(t, Cat({token.val, extra}));
    return;
  }
  errorf(t, Cat({"unexpected ", ItemString(token), " in ", context}));
}

Item Parser::expect(TreeCtx& t, ItemType expected, std::string_view context) {
  Item token = nextNonSpace(t);
  if (token.type != expected) unexpected(t, token, context);
  return token;
}

Item Parser::expectOneOf(TreeCtx& t, ItemType e1, ItemType e2, std::string_view context) {
  Item token = nextNonSpace(t);
  if (token.type != e1 && token.type != e2) unexpected(t, token, context);
  return token;
}

// --- templates and lists --------------------------------------------------

void Parser::startParse(TreeCtx& t, std::string_view name) {
  t.name = name;
  t.vars.clear();
  t.var_count.clear();
  declare(t, "$");
}

// The top level: like itemList, but also takes definitions, and runs to EOF.
void Parser::parse(TreeCtx& t) {
  std::vector<const Node*> nodes;
  // Stops at EOF or at the first error.
  while (!failed_ && peek(t).type != ItemType::kEOF) {
    if (peek(t).type == ItemType::kLeftDelim) {
      Item delim = next(t);
      // "{{define" starts a definition in its own context. t's buffer is empty at this point, so
      // the new context reads straight from the lexer. Any other token is pushed back behind the
      // "{{" with backup2, so textOrAction sees the action whole.
      if (nextNonSpace(t).type == ItemType::kDefine) {
        TreeCtx def;
        startParse(def, "definition");
        parseDefinition(def);
        continue;
      }
      backup2(t, delim);
    }
    Step s = textOrAction(t);
    if (failed_) break;
    // At the top level there is no open list, so a stray end or else is an error.
    if (s.what == Step::kEnd) {
      errorf(t, "unexpected {{end}}");
    } else if (s.what == Step::kElse) {
      errorf(t, "unexpected {{else}}");
    } else {
      nodes.push_back(s.node);
    }
  }
  t.root = copy(nodes);
}

// {{define "name"}} ... {{end}}; the "define" keyword has been read.
void Parser::parseDefinition(TreeCtx& t) {
  constexpr std::string_view context = "define clause";
  Item name = expectOneOf(t, ItemType::kString, ItemType::kRawString, context);
  if (failed_) return;
  std::string unquoted;
  if (!Unquote(name.val, &unquoted)) return errorf(t, "invalid syntax");
  // keep copies the name into the constant arena, because unquoted dies at return.
  t.name = keep(unquoted);
  expect(t, ItemType::kRightDelim, context);
  // enterNesting raises nesting_, and it is lowered again only on success. On failure the whole
  // parse ends anyway.
  if (failed_ || !enterNesting(t)) return;
  Step end;
  if (!itemList(t, &t.root, &end)) return;
  --nesting_;
  if (end.what != Step::kEnd) return errorf(t, "unexpected {{else}} in define clause");
  add(t);
}

// Stores the tree under its name, unless an earlier non-empty definition
// holds the name: then an empty body is ignored and another is an error.
void Parser::add(TreeCtx& t) {
  // An empty earlier body is replaced, an empty later body is ignored, and two non-empty bodies
  // are an error. So {{define "a"}}{{end}} followed by {{define "a"}}x{{end}} keeps x.
  auto it = trees_.find(t.name);
  if (it == trees_.end() || IsEmptyTree(it->second)) {
    trees_[t.name] = t.root;
    return;
  }
  if (!IsEmptyTree(t.root)) {
    errorf(t, Cat({"template: multiple definition of template ", text::Quote(t.name)}));
  }
}

// Items up to an {{end}} or {{else}}, which is returned in `end`.
bool Parser::itemList(TreeCtx& t, NodeList* list, Step* end) {
  std::vector<const Node*> nodes;
  // Reaching EOF before an end or else means the list was never closed.
  while (peekNonSpace(t).type != ItemType::kEOF) {
    Step s = textOrAction(t);
    if (failed_) return false;
    // An end or else closes the list, and it is handed back so the caller can check which one
    // came.
    if (s.what != Step::kNode) {
      *list = copy(nodes);
      *end = s;
      return true;
    }
    nodes.push_back(s.node);
  }
  errorf(t, "unexpected EOF");
  return false;
}

Step Parser::textOrAction(TreeCtx& t) {
  Item token = nextNonSpace(t);
  if (token.type == ItemType::kText) {
    Node* n = make<Node>();
    n->kind = NodeKind::kText;
    n->line = token.line;
    n->text = token.val;
    return {Step::kNode, n};
  }
  if (token.type == ItemType::kLeftDelim) {
    // action_line is set only while the action is parsed, so unexpected can cite where it started.
    t.action_line = token.line;
    Step s = action(t);
    t.action_line = 0;
    return s;
  }
  // Any other token is an error. The default Step returned here is ignored, because failed_ is now
  // set.
  unexpected(t, token, "input");
  return {};
}

// Inside "{{": a keyword action, or a pipeline to print.
Step Parser::action(TreeCtx& t) {
  Item token = nextNonSpace(t);
  switch (token.type) {
    case ItemType::kBlock:
      return {Step::kNode, blockControl(t)};
    case ItemType::kBreak:
      return {Step::kNode, breakOrContinue(t, NodeKind::kBreak)};
    case ItemType::kContinue:
      return {Step::kNode, breakOrContinue(t, NodeKind::kContinue)};
    case ItemType::kElse:
      return elseControl(t);
    case ItemType::kEnd:
      return endControl(t);
    case ItemType::kIf:
      return {Step::kNode, parseControl(t, NodeKind::kIf, "if")};
    case ItemType::kRange:
      return {Step::kNode, parseControl(t, NodeKind::kRange, "range")};
    case ItemType::kTemplate:
      return {Step::kNode, templateControl(t)};
    case ItemType::kWith:
      return {Step::kNode, parseControl(t, NodeKind::kWith, "with")};
    default:
      break;
  }
  // A token that is not a keyword is pushed back so that the pipeline reads it; peek then gives
  // its line for the node.
  backup(t);
  Item first = peek(t);
  // Variables declared here stay visible until the enclosing "end".
  const Pipeline* pipe = pipeline(t, "command", ItemType::kRightDelim);
  if (failed_) return {};
  Node* n = make<Node>();
  n->kind = NodeKind::kAction;
  n->line = first.line;
  n->pipe = pipe;
  return {Step::kNode, n};
}

// Bounds the depth of nested blocks so that the parse fits its stack.
bool Parser::enterNesting(TreeCtx& t) {
  // nesting_ counts open blocks across every context, not per template.
  if (++nesting_ <= max_nesting_) return true;
  errorf(t, "max nesting depth exceeded");
  return false;
}

// --- helpers ----------------------------------------------------------------

std::string_view Parser::keep(std::string_view s) {
  // An empty string needs no copy in the arena.
  if (s.empty()) return {};
  return set_->constants().Text(s).AsText();
}

bool Parser::hasFunction(std::string_view name, const Function** f) const {
  *f = funcs_.Find(name);
  if (*f == nullptr) *f = FindBuiltin(name);
  return *f != nullptr;
}

void Parser::declare(TreeCtx& t, std::string_view name) {
  // var_count counts the declarations of each name. If $x is declared twice and popped once, it
  // stays in the map.
  t.vars.push_back(name);
  ++t.var_count[name];
}

void Parser::popVars(TreeCtx& t, size_t n) {
  // Declarations beyond n are dropped newest first. A name leaves var_count only when its count
  // reaches zero.
  while (t.vars.size() > n) {
    auto it = t.var_count.find(t.vars.back());
    if (--it->second == 0) t.var_count.erase(it);
    t.vars.pop_back();
  }
}

}  // namespace planwarden::tmpl

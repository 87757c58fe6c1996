// Reference copy (see tests/fuzz/reference/README.md): do not change.
#include "tmpl_ref/parser.h"

#include "text/quote.h"
#include "tmpl_ref/builtins.h"
#include "tmpl_ref/strcat.h"

namespace planwarden::tmpl_ref {

// The lexer gets the template source and two flags, each true exactly when the function table has
// no entry named "break" or "continue" respectively.
Parser::Parser(TemplateSet* set, const FuncTable& funcs)
    : set_(set),
      funcs_(funcs),
      set_name_(set->name()),
      lex_(set->source(), funcs.Find("break") == nullptr, funcs.Find("continue") == nullptr) {}

// Parses without recursion: lists_ is a stack of open lists, and step() reads one item of the top
// list until an error is recorded or the main list is popped at EOF. The main text is stored last,
// after every definition, under the clash rules of add(). On any error this returns before
// SetTrees, so the set receives no trees.
bool Parser::Run() {
  TreeCtx& main = openContext(set_name_);
  lists_.push_back({.kind = ListFrame::kMain, .t = &main});
  while (!failed_ && !lists_.empty()) step();
  if (failed_) return false;
  add(main);
  if (failed_) return false;
  std::vector<Tree> trees;
  trees.reserve(trees_.size());
  for (const auto& [name, root] : trees_) trees.push_back(Tree{name, root});
  set_->SetTrees(std::move(trees));
  set_->SetFieldKeyCount(field_keys_);
  return true;
}

// --- token buffer -------------------------------------------------------

Item Parser::next(TreeCtx& t) {
  // token[] holds pushed-back items, with the next one at token[peek_count - 1]; token[0] is
  // always the item last read from the lexer. Example: after backup3(t, a, b), next returns a,
  // then b, then token[0].
  if (t.peek_count > 0) {
    --t.peek_count;
  } else {
    t.token[0] = lex_.Next();
  }
  return t.token[t.peek_count];
}

void Parser::backup2(TreeCtx& t, const Item& t1) {
  t.token[1] = t1;
  t.peek_count = 2;
}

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
  if (failed_) return;
  failed_ = true;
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

// On a mismatch the error is recorded but the token is still returned, so callers test failed_
// before using it.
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

TreeCtx& Parser::openContext(std::string_view name) {
  // Each context marks where its variables start in vars_ and declares "$" first. Pointers to it
  // stay in lists_ while later contexts are added, so contexts_ must keep its elements in place.
  TreeCtx& t = contexts_.emplace_back();
  t.name = name;
  t.var_base = vars_.size();
  declare("$");
  return t;
}

void Parser::closeContext() {
  popVars(contexts_.back().var_base);
  contexts_.pop_back();
}

// Reads one item of the innermost open list. The main text also takes
// definitions and runs to EOF; every other list ends at an {{end}} or
// {{else}}.
void Parser::step() {
  TreeCtx& t = *lists_.back().t;
  if (lists_.back().kind == ListFrame::kMain) {
    if (peek(t).type == ItemType::kEOF) {
      t.root = moveTail(items_, lists_.back().items);
      lists_.pop_back();
      return;
    }
    if (peek(t).type == ItemType::kLeftDelim) {
      Item delim = next(t);
      // Only "define" right after "{{" opens a definition. Otherwise both tokens are pushed back
      // and any spaces between them are dropped, which textOrAction ignores anyway because it
      // reads with nextNonSpace.
      if (nextNonSpace(t).type == ItemType::kDefine) return openDefinition();
      backup2(t, delim);
    }
  } else if (peekNonSpace(t).type == ItemType::kEOF) {
    return errorf(t, "unexpected EOF");
  }
  Step s = textOrAction(t);
  if (!failed_) take(s);
}

// Gives an item to the innermost list. An {{end}} or {{else}} ends the list,
// and what its construct makes goes to the list around it.
void Parser::take(Step s) {
  // An {{end}} or {{else}} closes the innermost list, and the construct may hand another step to
  // the list around it. The loop therefore runs until a node is stored or nothing is left. An end
  // or else that reaches the main list is an error.
  while (!failed_ && s.what != Step::kNone) {
    if (s.what == Step::kNode) {
      items_.push_back(s.node);
      return;
    }
    const ListFrame& f = lists_.back();
    if (f.kind == ListFrame::kMain) {
      return errorf(*f.t, s.what == Step::kEnd ? "unexpected {{end}}" : "unexpected {{else}}");
    }
    s = endList(s);
  }
}

Step Parser::endList(Step s) {
  // items_ is one stack shared by all open lists; moveTail takes the items from this frame's
  // recorded start.
  NodeList list = moveTail(items_, lists_.back().items);
  switch (lists_.back().kind) {
    case ListFrame::kDefine:
      return endDefinition(s, list);
    case ListFrame::kControl:
      return endControl(s, list);
    default:
      return endBlock(s, list);
  }
}

// {{define "name"}} ... {{end}}; the "define" keyword has been read.
void Parser::openDefinition() {
  constexpr std::string_view context = "define clause";
  TreeCtx& t = openContext("definition");
  Item name = expectOneOf(t, ItemType::kString, ItemType::kRawString, context);
  if (failed_) return;
  std::string unquoted;
  if (!Unquote(name.val, &unquoted)) return errorf(t, "invalid syntax");
  t.name = keep(unquoted);
  expect(t, ItemType::kRightDelim, context);
  if (failed_ || !enterNesting(t)) return;
  lists_.push_back({.kind = ListFrame::kDefine, .t = &t, .items = items_.size()});
}

Step Parser::endDefinition(Step s, NodeList list) {
  TreeCtx& t = *lists_.back().t;
  t.root = list;
  --nesting_;
  if (s.what != Step::kEnd) {
    errorf(t, "unexpected {{else}} in define clause");
    return {Step::kNone};
  }
  // add() runs before closeContext, which removes t from contexts_.
  add(t);
  lists_.pop_back();
  closeContext();
  return {Step::kNone};
}

// Stores the tree under its name, unless an earlier non-empty definition
// holds the name: then an empty body is ignored and another is an error.
void Parser::add(TreeCtx& t) {
  // Example: with a non-empty "T" stored, a later {{define "T"}}{{end}} is dropped and {{define
  // "T"}}x{{end}} fails; a stored empty "T" is replaced by any new body.
  auto it = trees_.find(t.name);
  if (it == trees_.end() || IsEmptyTree(it->second)) {
    trees_[t.name] = t.root;
    return;
  }
  if (!IsEmptyTree(t.root)) {
    errorf(t, Cat({"template: multiple definition of template ", text::Quote(t.name)}));
  }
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
    t.action_line = token.line;
    Step s = action(t);
    // An opened construct keeps the line until it ends.
    if (s.what != Step::kNone) t.action_line = 0;
    return s;
  }
  unexpected(t, token, "input");
  return {};
}

// Inside "{{": a keyword action, or a pipeline to print.
Step Parser::action(TreeCtx& t) {
  Item token = nextNonSpace(t);
  switch (token.type) {
    case ItemType::kBlock:
      return openBlock(t);
    case ItemType::kBreak:
      return {Step::kNode, breakOrContinue(t, NodeKind::kBreak)};
    case ItemType::kContinue:
      return {Step::kNode, breakOrContinue(t, NodeKind::kContinue)};
    case ItemType::kElse:
      return elseAction(t);
    case ItemType::kEnd:
      return endAction(t);
    case ItemType::kIf:
      return openControl(t, NodeKind::kIf, "if");
    case ItemType::kRange:
      return openControl(t, NodeKind::kRange, "range");
    case ItemType::kTemplate:
      return {Step::kNode, templateControl(t)};
    case ItemType::kWith:
      return openControl(t, NodeKind::kWith, "with");
    default:
      break;
  }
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

// Bounds the depth of nested blocks (kMaxNesting).
bool Parser::enterNesting(TreeCtx& t) {
  if (++nesting_ <= kMaxNesting) return true;
  errorf(t, "max nesting depth exceeded");
  return false;
}

// --- helpers ----------------------------------------------------------------

std::string_view Parser::keep(std::string_view s) {
  // Empty text is not stored. Other text is copied into the set's constants, so the view outlives
  // the parse.
  if (s.empty()) return {};
  return set_->constants().Text(s).AsText();
}

// The function table is searched first, so its entry shadows a builtin of the same name.
bool Parser::hasFunction(std::string_view name, const Function** f) const {
  *f = funcs_.Find(name);
  if (*f == nullptr) *f = FindBuiltin(name);
  return *f != nullptr;
}

void Parser::declare(std::string_view name) {
  // vars_ is a stack of declarations, and latest_ maps a name to its newest index; each entry
  // keeps the index it shadows. Example: "$x" declared at index 3 and again at 7 gives
  // vars_[7].prev = 3 and latest_["$x"] = 7.
  auto [it, fresh] = latest_.try_emplace(name, vars_.size());
  vars_.push_back({name, fresh ? kNoVar : it->second});
  it->second = vars_.size() - 1;
}

void Parser::popVars(size_t n) {
  // Undoes declarations from the top: popping index 7 sets latest_["$x"] back to 3, and popping 3,
  // whose prev is kNoVar, erases the name.
  while (vars_.size() > n) {
    const Var& v = vars_.back();
    if (v.prev == kNoVar) {
      latest_.erase(v.name);
    } else {
      latest_[v.name] = v.prev;
    }
    vars_.pop_back();
  }
}

}  // namespace planwarden::tmpl_ref

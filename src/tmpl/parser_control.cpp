// Control actions: if, with, range and their else chains, break, continue,
// end, else, block and template.
#include "tmpl/parser.h"

namespace planwarden::tmpl {

const Node* Parser::breakOrContinue(TreeCtx& t, NodeKind kind) {
  bool is_break = kind == NodeKind::kBreak;
  Item token = nextNonSpace(t);
  if (token.type != ItemType::kRightDelim) {
    unexpected(t, token, is_break ? "{{break}}" : "{{continue}}");
    return nullptr;
  }
  if (t.range_depth == 0) {
    errorf(t, is_break ? "{{break}} outside {{range}}" : "{{continue}} outside {{range}}");
    return nullptr;
  }
  Node* n = make<Node>();
  n->kind = kind;
  n->line = token.line;
  return n;
}

// if, with, range: the keyword has been read. Variables declared in the
// pipeline or the lists are dropped at the end; "else if" and "else with"
// nest a node of the same kind in the else list, sharing this {{end}}.
Step Parser::openControl(TreeCtx& t, NodeKind kind, std::string_view context) {
  size_t mark = vars_.size();
  if (!enterNesting(t)) return {};
  Node* n = controlNode(t, kind, context);
  if (n == nullptr) return {};
  if (kind == NodeKind::kRange) ++t.range_depth;
  lists_.push_back({.kind = ListFrame::kControl,
                    .t = &t,
                    .node = n,
                    .link = n,
                    .context = context,
                    .var_mark = mark,
                    .items = items_.size()});
  return {Step::kNone};
}

Node* Parser::controlNode(TreeCtx& t, NodeKind kind, std::string_view context) {
  const uint32_t pos = peekNonSpace(t).pos;
  const Pipeline* pipe = pipeline(t, context, ItemType::kRightDelim);
  if (failed_) return nullptr;
  Node* n = make<Node>();
  n->kind = kind;
  n->line = pipe->line;
  n->pipe = pipe;
  n->pos = pos;
  return n;
}

// The end of a list of an if, with or range (or of a link of its chain).
Step Parser::endControl(Step s, NodeList list) {
  ListFrame& f = lists_.back();
  TreeCtx& t = *f.t;
  Node* n = f.link;
  if (f.in_else) {
    n->else_list = list;
    if (s.what != Step::kEnd) {
      errorf(t, "expected end; found {{else}}");
      return {};
    }
  } else {
    n->list = list;
    if (n->kind == NodeKind::kRange) --t.range_depth;
    if (s.what == Step::kElse) {
      n->has_else = true;
      ItemType chained = n->kind == NodeKind::kIf ? ItemType::kIf : ItemType::kWith;
      if (n->kind != NodeKind::kRange && peek(t).type == chained) {
        next(t);
        Node* inner = controlNode(t, n->kind, f.context);
        if (inner == nullptr) return {};
        n->else_list = one<const Node*>(inner);
        f.link = inner;
      } else {
        f.in_else = true;
      }
      return {Step::kNone};
    }
  }
  popVars(f.var_mark);
  --nesting_;
  const Node* whole = f.node;
  lists_.pop_back();
  t.action_line = 0;
  return {Step::kNode, whole};
}

// {{else}}, or the "else" of "else if" / "else with", whose keyword is left
// to be read by the enclosing if or with.
Step Parser::elseAction(TreeCtx& t) {
  Item p = peekNonSpace(t);
  if (p.type == ItemType::kIf || p.type == ItemType::kWith) return {Step::kElse, nullptr};
  expect(t, ItemType::kRightDelim, "else");
  if (failed_) return {};
  return {Step::kElse, nullptr};
}

Step Parser::endAction(TreeCtx& t) {
  expect(t, ItemType::kRightDelim, "end");
  if (failed_) return {};
  return {Step::kEnd, nullptr};
}

// {{block "name" pipeline}} body {{end}}: defines the body under the name
// (parsed as a template of its own, seeing only $) and invokes it here.
Step Parser::openBlock(TreeCtx& t) {
  constexpr std::string_view context = "block clause";
  Item token = nextNonSpace(t);
  std::string_view name;
  if (!parseTemplateName(t, token, context, &name)) return {};
  const Pipeline* pipe = pipeline(t, context, ItemType::kRightDelim);
  if (failed_ || !enterNesting(t)) return {};
  Node* n = make<Node>();
  n->kind = NodeKind::kTemplate;
  n->line = token.line;
  n->text = name;
  n->pipe = pipe;
  TreeCtx& block = openContext(name);
  lists_.push_back({.kind = ListFrame::kBlock, .t = &block, .node = n, .items = items_.size()});
  return {Step::kNone};
}

Step Parser::endBlock(Step s, NodeList list) {
  const Node* n = lists_.back().node;
  TreeCtx& block = *lists_.back().t;
  TreeCtx& t = *lists_[lists_.size() - 2].t;
  block.root = list;
  --nesting_;
  if (s.what != Step::kEnd) {
    errorf(t, "unexpected {{else}} in block clause");
    return {};
  }
  add(block);
  if (failed_) return {};
  lists_.pop_back();
  closeContext();
  t.action_line = 0;
  return {Step::kNode, n};
}

// {{template "name"}} or {{template "name" pipeline}}.
const Node* Parser::templateControl(TreeCtx& t) {
  constexpr std::string_view context = "template clause";
  Item token = nextNonSpace(t);
  std::string_view name;
  if (!parseTemplateName(t, token, context, &name)) return nullptr;
  const Pipeline* pipe = nullptr;
  if (nextNonSpace(t).type != ItemType::kRightDelim) {
    backup(t);
    pipe = pipeline(t, context, ItemType::kRightDelim);
    if (failed_) return nullptr;
  }
  Node* n = make<Node>();
  n->kind = NodeKind::kTemplate;
  n->line = token.line;
  n->text = name;
  n->pipe = pipe;
  return n;
}

bool Parser::parseTemplateName(TreeCtx& t, const Item& token, std::string_view context,
                               std::string_view* name) {
  if (token.type != ItemType::kString && token.type != ItemType::kRawString) {
    unexpected(t, token, context);
    return false;
  }
  std::string unquoted;
  if (!Unquote(token.val, &unquoted)) {
    errorf(t, "invalid syntax");
    return false;
  }
  *name = keep(unquoted);
  return true;
}

}  // namespace planwarden::tmpl

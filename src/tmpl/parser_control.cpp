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
const Node* Parser::parseControl(TreeCtx& t, NodeKind kind, std::string_view context) {
  size_t mark = t.vars.size();
  if (!enterNesting(t)) return nullptr;
  const Pipeline* pipe = pipeline(t, context, ItemType::kRightDelim);
  if (failed_) return nullptr;
  Node* n = make<Node>();
  n->kind = kind;
  n->line = pipe->line;
  n->pipe = pipe;
  Step next_step;
  if (kind == NodeKind::kRange) ++t.range_depth;
  if (!itemList(t, &n->list, &next_step)) return nullptr;
  if (kind == NodeKind::kRange) --t.range_depth;
  if (next_step.what == Step::kElse) {
    n->has_else = true;
    ItemType chained = kind == NodeKind::kIf ? ItemType::kIf : ItemType::kWith;
    if (kind != NodeKind::kRange && peek(t).type == chained) {
      next(t);
      const Node* inner = parseControl(t, kind, context);
      if (failed_) return nullptr;
      n->else_list = copy(std::vector<const Node*>{inner});
    } else {
      if (!itemList(t, &n->else_list, &next_step)) return nullptr;
      if (next_step.what != Step::kEnd) {
        errorf(t, "expected end; found {{else}}");
        return nullptr;
      }
    }
  }
  popVars(t, mark);
  --nesting_;
  return n;
}

// {{else}}, or the "else" of "else if" / "else with", whose keyword is left
// to be read by the enclosing if or with.
Step Parser::elseControl(TreeCtx& t) {
  Item p = peekNonSpace(t);
  if (p.type == ItemType::kIf || p.type == ItemType::kWith) return {Step::kElse, nullptr};
  expect(t, ItemType::kRightDelim, "else");
  if (failed_) return {};
  return {Step::kElse, nullptr};
}

Step Parser::endControl(TreeCtx& t) {
  expect(t, ItemType::kRightDelim, "end");
  if (failed_) return {};
  return {Step::kEnd, nullptr};
}

// {{block "name" pipeline}} body {{end}}: defines the body under the name
// (parsed as a template of its own, seeing only $) and invokes it here.
const Node* Parser::blockControl(TreeCtx& t) {
  constexpr std::string_view context = "block clause";
  Item token = nextNonSpace(t);
  std::string_view name;
  if (!parseTemplateName(t, token, context, &name)) return nullptr;
  const Pipeline* pipe = pipeline(t, context, ItemType::kRightDelim);
  if (failed_) return nullptr;
  TreeCtx block;
  startParse(block, name);
  if (!enterNesting(block)) return nullptr;
  Step end;
  if (!itemList(block, &block.root, &end)) return nullptr;
  --nesting_;
  if (end.what != Step::kEnd) {
    errorf(t, "unexpected {{else}} in block clause");
    return nullptr;
  }
  add(block);
  if (failed_) return nullptr;
  Node* n = make<Node>();
  n->kind = NodeKind::kTemplate;
  n->line = token.line;
  n->text = name;
  n->pipe = pipe;
  return n;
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

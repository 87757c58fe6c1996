/*
 * Writes a template tree back out as one compact line. appendList walks a list, appendNode picks
 * each node's form by kind, and appendControl gives if, with and range their shared shape of
 * header, body, optional else and end. Pipelines print as their compiled code through DumpCode,
 * not as source text.
 */
#include "tmpl/ast.h"

#include "text/quote.h"
#include "text/unicode.h"
#include "tmpl/code.h"
#include "tmpl/parse.h"

namespace planwarden::tmpl {
namespace {

// Declared ahead because appendNode and appendControl call it for nested bodies, so the three
// recurse into one another.
void appendList(std::string& out, const TemplateSet& set, NodeList list);

void appendPipeline(std::string& out, const TemplateSet& set, const Pipeline& p) {
  out += DumpCode(set, p);
}

void appendControl(std::string& out, const TemplateSet& set, const char* word, const Node& n) {
  out += "{{";
  out += word;
  out += ' ';
  appendPipeline(out, set, *n.pipe);
  out += "}}";
  appendList(out, set, n.list);
  // Keyed on has_else rather than on else_list, so an empty else branch still prints {{else}}.
  if (n.has_else) {
    out += "{{else}}";
    appendList(out, set, n.else_list);
  }
  out += "{{end}}";
}

void appendNode(std::string& out, const TemplateSet& set, const Node& n) {
  switch (n.kind) {
    case NodeKind::kText:
      text::AppendQuoted(out, n.text);
      break;
    case NodeKind::kAction:
      out += "{{";
      appendPipeline(out, set, *n.pipe);
      out += "}}";
      break;
    case NodeKind::kIf:
      appendControl(out, set, "if", n);
      break;
    case NodeKind::kWith:
      appendControl(out, set, "with", n);
      break;
    case NodeKind::kRange:
      appendControl(out, set, "range", n);
      break;
    case NodeKind::kBreak:
      out += "{{break}}";
      break;
    case NodeKind::kContinue:
      out += "{{continue}}";
      break;
    case NodeKind::kTemplate:
      out += "{{template ";
      text::AppendQuoted(out, n.text);
      if (n.pipe != nullptr) {
        out += ' ';
        appendPipeline(out, set, *n.pipe);
      }
      out += "}}";
      break;
  }
}

void appendList(std::string& out, const TemplateSet& set, NodeList list) {
  for (const Node* n : list) appendNode(out, set, *n);
}

}  // namespace

bool IsEmptyTree(NodeList list) {
  for (const Node* n : list) {
    // Any node that is not text, or text that is not all white space, makes the list non-empty; a
    // list with no nodes counts as empty.
    if (n->kind != NodeKind::kText || !text::TrimSpace(n->text).empty()) return false;
  }
  return true;
}

std::string DumpList(const TemplateSet& set, NodeList list) {
  std::string out;
  appendList(out, set, list);
  return out;
}

}  // namespace planwarden::tmpl

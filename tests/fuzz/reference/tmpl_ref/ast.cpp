// Reference copy (see tests/fuzz/reference/README.md): do not change.
#include "tmpl_ref/ast.h"

#include "text/quote.h"
#include "text/unicode.h"

namespace planwarden::tmpl_ref {
namespace {

void appendList(std::string& out, NodeList list);
void appendPipeline(std::string& out, const Pipeline& p);

// Each key gets a leading dot, so keys a and b give ".a.b".
void appendFields(std::string& out, std::span<const FieldName> fields) {
  for (const FieldName& f : fields) {
    out += '.';
    out += f.name;
  }
}

void appendArg(std::string& out, const Arg& a) {
  switch (a.kind) {
    case ArgKind::kBool:
      out += a.truth ? "true" : "false";
      break;
    case ArgKind::kString:
      // Strings are re-quoted from their decoded value rather than copied as written.
      text::AppendQuoted(out, a.constant.AsText());
      break;
    case ArgKind::kNumber:
      // Numbers print as written, so 0x1F stays "0x1F".
      out += a.number->text;
      break;
    case ArgKind::kNil:
      out += "nil";
      break;
    case ArgKind::kDot:
      out += '.';
      break;
    case ArgKind::kVariable:
      out += a.name;
      appendFields(out, a.fields);
      break;
    case ArgKind::kField:
      appendFields(out, a.fields);
      break;
    case ArgKind::kIdentifier:
      out += a.name;
      break;
    case ArgKind::kPipe:
      out += '(';
      appendPipeline(out, *a.pipe);
      out += ')';
      break;
    // The base prints first, followed by its keys: a parenthesized base gives "(len .x).a".
    case ArgKind::kChain:
      appendArg(out, *a.base);
      appendFields(out, a.fields);
      break;
  }
}

// Declared names come first, joined by ", " and followed by " = " or " := ". Commands are joined
// by " | " and their arguments by spaces. For example, decl {$x}, not an assignment, with one
// command len .a gives "$x := len .a".
void appendPipeline(std::string& out, const Pipeline& p) {
  for (size_t i = 0; i < p.decl.size(); ++i) {
    if (i > 0) out += ", ";
    out += p.decl[i];
  }
  if (!p.decl.empty()) out += p.is_assign ? " = " : " := ";
  for (size_t i = 0; i < p.cmds.size(); ++i) {
    if (i > 0) out += " | ";
    for (size_t j = 0; j < p.cmds[i]->args.size(); ++j) {
      if (j > 0) out += ' ';
      appendArg(out, *p.cmds[i]->args[j]);
    }
  }
}

// Writes {{word pipeline}}, then the body, then {{else}} and the else list only when has_else is
// set, then {{end}}.
void appendControl(std::string& out, const char* word, const Node& n) {
  out += "{{";
  out += word;
  out += ' ';
  appendPipeline(out, *n.pipe);
  out += "}}";
  appendList(out, n.list);
  if (n.has_else) {
    out += "{{else}}";
    appendList(out, n.else_list);
  }
  out += "{{end}}";
}

void appendNode(std::string& out, const Node& n) {
  switch (n.kind) {
    case NodeKind::kText:
      // Text nodes are quoted, so the dump shows where each text begins and ends.
      text::AppendQuoted(out, n.text);
      break;
    case NodeKind::kAction:
      out += "{{";
      appendPipeline(out, *n.pipe);
      out += "}}";
      break;
    case NodeKind::kIf:
      appendControl(out, "if", n);
      break;
    case NodeKind::kWith:
      appendControl(out, "with", n);
      break;
    case NodeKind::kRange:
      appendControl(out, "range", n);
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
      // A template call without a pipeline prints only its quoted name.
      if (n.pipe != nullptr) {
        out += ' ';
        appendPipeline(out, *n.pipe);
      }
      out += "}}";
      break;
  }
}

void appendList(std::string& out, NodeList list) {
  for (const Node* n : list) appendNode(out, *n);
}

}  // namespace

// An empty list counts as empty. Any non-text node, or any text with something other than white
// space, makes it non-empty.
bool IsEmptyTree(NodeList list) {
  for (const Node* n : list) {
    if (n->kind != NodeKind::kText || !text::TrimSpace(n->text).empty()) return false;
  }
  return true;
}

std::string DumpList(NodeList list) {
  std::string out;
  appendList(out, list);
  return out;
}

std::string DumpPipeline(const Pipeline& p) {
  std::string out;
  appendPipeline(out, p);
  return out;
}

// Unlike the dump, a string shows its source with the quotes as written. Variables, fields, pipes
// and chains all fall to "operand".
std::string SourceText(const Arg& a) {
  switch (a.kind) {
    case ArgKind::kBool:
      return a.truth ? "true" : "false";
    case ArgKind::kString:
      return std::string(a.source);
    case ArgKind::kNumber:
      return std::string(a.number->text);
    case ArgKind::kNil:
      return "nil";
    case ArgKind::kDot:
      return ".";
    case ArgKind::kIdentifier:
      return std::string(a.name);
    default:
      return "operand";
  }
}

}  // namespace planwarden::tmpl_ref

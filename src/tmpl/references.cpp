#include "tmpl/references.h"

#include <algorithm>

namespace planwarden::tmpl {

namespace {

// What is left to walk: a node list, a pipeline or one operand.
struct Pending {
  NodeList list;
  const Pipeline* pipe;
  const Arg* arg;
};
Pending nodeList(NodeList l) { return {l, nullptr, nullptr}; }
Pending pipeOf(const Pipeline* p) { return {{}, p, nullptr}; }
Pending operand(const Arg* a) { return {{}, nullptr, a}; }

class Walker {
 public:
  explicit Walker(std::string_view source) : source_(source) {}

  std::vector<FieldReference> Run(const TemplateSet& set) {
    for (const Tree& t : set.trees()) stack_.push_back(nodeList(t.root));
    while (!stack_.empty()) {
      const Pending p = stack_.back();
      stack_.pop_back();
      if (p.arg != nullptr) {
        arg(*p.arg);
      } else if (p.pipe != nullptr) {
        pipeline(*p.pipe);
      } else {
        list(p.list);
      }
    }
    std::sort(out_.begin(), out_.end(),
              [](const FieldReference& a, const FieldReference& b) { return a.pos < b.pos; });
    place();
    return std::move(out_);
  }

 private:
  void list(NodeList nodes) {
    for (const Node* n : nodes) {
      if (n->pipe != nullptr) stack_.push_back(pipeOf(n->pipe));
      if (!n->list.empty()) stack_.push_back(nodeList(n->list));
      if (!n->else_list.empty()) stack_.push_back(nodeList(n->else_list));
    }
  }

  void pipeline(const Pipeline& p) {
    for (const Command* c : p.cmds) {
      for (const Arg* a : c->args) stack_.push_back(operand(a));
    }
  }

  void arg(const Arg& a) {
    if (a.kind == ArgKind::kPipe) stack_.push_back(pipeOf(a.pipe));
    if (a.kind == ArgKind::kChain) stack_.push_back(operand(a.base));
    if (a.fields.empty()) return;
    FieldReference r;
    r.pos = a.pos;
    r.variable = a.kind == ArgKind::kVariable ? a.name : std::string_view();
    r.keys = a.fields;
    out_.push_back(r);
  }

  // Lines and columns of the sorted references, in one pass over the
  // source: lines counted by line feeds, columns in UTF-8 characters (bytes
  // that do not continue one).
  void place() {
    size_t at = 0;
    int line = 1, column = 1;
    for (FieldReference& r : out_) {
      for (const size_t end = std::min<size_t>(r.pos, source_.size()); at < end; ++at) {
        if (source_[at] == '\n') {
          ++line;
          column = 1;
        } else if ((static_cast<unsigned char>(source_[at]) & 0xC0) != 0x80) {
          ++column;
        }
      }
      r.line = line;
      r.column = column;
    }
  }

  std::string_view source_;
  std::vector<Pending> stack_;
  std::vector<FieldReference> out_;
};

}  // namespace

std::string FieldReference::Text(size_t n) const {
  std::string out(variable);
  for (size_t i = 0; i < n && i < keys.size(); ++i) {
    out += '.';
    out += keys[i].name;
  }
  return out;
}

std::vector<FieldReference> FieldReferences(const TemplateSet& set) {
  return Walker(set.source()).Run(set);
}

}  // namespace planwarden::tmpl

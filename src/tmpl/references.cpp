#include "tmpl/references.h"

#include <algorithm>

namespace planwarden::tmpl {

namespace {

class Walker {
 public:
  explicit Walker(const TemplateSet& set) : set_(set), source_(set.source()) {}

  std::vector<FieldReference> Run() {
    for (const Tree& t : set_.trees()) stack_.push_back(t.root);
    while (!stack_.empty()) {
      const NodeList nodes = stack_.back();
      stack_.pop_back();
      for (const Node* n : nodes) {
        if (n->pipe != nullptr) pipeline(*n->pipe);
        if (!n->list.empty()) stack_.push_back(n->list);
        if (!n->else_list.empty()) stack_.push_back(n->else_list);
      }
    }
    std::sort(out_.begin(), out_.end(),
              [](const FieldReference& a, const FieldReference& b) { return a.pos < b.pos; });
    place();
    return std::move(out_);
  }

 private:
  // A reference is a run of key instructions: on the dot, after a variable,
  // or after a call or a parenthesized pipeline (a chain's start). Its keys
  // lie side by side.
  void pipeline(const Pipeline& p) {
    bool in_chain = false;
    const Instr* before = nullptr;
    for (const Instr& in : set_.code(p)) {
      const bool key = in.op == Op::kFieldDot || in.op == Op::kField;
      const bool continues = in_chain && in.op == Op::kField && (in.flags & kChainStart) == 0;
      if (key && continues) {
        FieldReference& r = out_.back();
        r.keys = {r.keys.data(), r.keys.size() + 1};
      } else if (key) {
        FieldReference r;
        r.pos = in.key->pos;
        if (in.op == Op::kField && (in.flags & kChainStart) == 0 && before != nullptr &&
            before->op == Op::kVar) {
          r.variable = set_.variable(before->var);
        }
        r.keys = {in.key, 1};
        out_.push_back(r);
      }
      in_chain = key;
      before = &in;
    }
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

  const TemplateSet& set_;
  std::string_view source_;
  std::vector<NodeList> stack_;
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

std::vector<FieldReference> FieldReferences(const TemplateSet& set) { return Walker(set).Run(); }

}  // namespace planwarden::tmpl

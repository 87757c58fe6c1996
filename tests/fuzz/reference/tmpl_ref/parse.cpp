// Reference copy (see tests/fuzz/reference/README.md): do not change.
#include "tmpl_ref/parse.h"

#include <algorithm>
#include <new>

#include "tmpl_ref/parser.h"
#include "tmpl_ref/strcat.h"

namespace planwarden::tmpl_ref {
TemplateSet::TemplateSet(std::string_view name, std::string_view text)
    : name_(name), source_(text) {}

// Binary search by name. It works only because SetTrees keeps trees_ sorted by name. Returns null
// when no tree has that name.
const Tree* TemplateSet::Find(std::string_view name) const {
  auto it = std::lower_bound(trees_.begin(), trees_.end(), name,
                             [](const Tree& t, std::string_view n) { return t.name < n; });
  if (it == trees_.end() || it->name != name) return nullptr;
  return &*it;
}

void TemplateSet::SetTrees(std::vector<Tree> trees) {
  trees_ = std::move(trees);
  // Sorting by name is the precondition for the lower_bound search in Find.
  std::sort(trees_.begin(), trees_.end(),
            [](const Tree& a, const Tree& b) { return a.name < b.name; });
}

types::Result<TemplateSetPtr> Parse(std::string_view set_name, std::string_view text,
                                    const FuncTable& funcs) {
  try {
    auto set = std::make_shared<TemplateSet>(set_name, text);
    Parser p(set.get(), funcs);
    // On failure the partly built set is dropped, and only the parser's message is returned.
    if (!p.Run()) return types::Unexpected(types::MakeError(p.error()));
    return TemplateSetPtr(std::move(set));
  } catch (const std::bad_alloc&) {
    return types::Unexpected(types::MakeError(Cat({"template: ", set_name, ":1: out of memory"})));
  }
}

std::string Dump(const TemplateSet& set) {
  std::string out;
  // Trees appear in name order, joined by "; ", each written as its name, ": " and its dumped root
  // list.
  for (const Tree& t : set.trees()) {
    if (!out.empty()) out += "; ";
    out += t.name;
    out += ": ";
    out += DumpList(t.root);
  }
  return out;
}

}  // namespace planwarden::tmpl_ref

/*
 * Implements the set's lookup and building helpers and the Parse entry point. Parse creates the
 * set, runs a Parser over its source, and returns the shared, now read-only set or the parser's
 * message. Trees are kept sorted by name so that Find can binary search them. Functions are
 * deduplicated by pointer, and variable names are interned to dense ids.
 */
#include "tmpl/parse.h"

#include <algorithm>
#include <new>

#include "tmpl/parser.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {
TemplateSet::TemplateSet(std::string_view name, std::string_view text)
    : name_(name), source_(text) {
  // The variable list is empty here, so "$" always gets id 0.
  VariableId("$");  // id 0
}

const Tree* TemplateSet::Find(std::string_view name) const {
  // The binary search relies on SetTrees having sorted trees_ by name; lower_bound yields the
  // first name not less than the one sought, which must then match exactly.
  auto it = std::lower_bound(trees_.begin(), trees_.end(), name,
                             [](const Tree& t, std::string_view n) { return t.name < n; });
  if (it == trees_.end() || it->name != name) return nullptr;
  return &*it;
}

void TemplateSet::SetTrees(std::vector<Tree> trees) {
  trees_ = std::move(trees);
  std::sort(trees_.begin(), trees_.end(),
            [](const Tree& a, const Tree& b) { return a.name < b.name; });
}

uint32_t TemplateSet::AddFunction(const Function* f) {
  // Scans from the newest entry back, so each Function pointer is stored once: adding f, g, f
  // returns 0, 1, 0.
  for (size_t i = functions_.size(); i-- > 0;) {
    if (functions_[i] == f) return static_cast<uint32_t>(i);
  }
  functions_.push_back(f);
  return static_cast<uint32_t>(functions_.size() - 1);
}

uint32_t TemplateSet::AddMessage(std::string message) {
  messages_.push_back(std::move(message));
  return static_cast<uint32_t>(messages_.size() - 1);
}

uint32_t TemplateSet::VariableId(std::string_view name) {
  // The candidate id is the current count, used only when the name is new; a repeated name returns
  // its first id.
  auto [it, fresh] = variable_ids_.try_emplace(name, static_cast<uint32_t>(variables_.size()));
  if (fresh) variables_.push_back(name);
  return it->second;
}

types::Result<TemplateSetPtr> Parse(std::string_view set_name, std::string_view text,
                                    const FuncTable& funcs) {
  try {
    auto set = std::make_shared<TemplateSet>(set_name, text);
    Parser p(set.get(), funcs);
    if (!p.Run()) return types::Unexpected(types::MakeError(p.error()));
    return TemplateSetPtr(std::move(set));
  } catch (const std::bad_alloc&) {
    return types::Unexpected(types::MakeError(Cat({"template: ", set_name, ":1: out of memory"})));
  }
}

std::string Dump(const TemplateSet& set) {
  std::string out;
  for (const Tree& t : set.trees()) {
    if (!out.empty()) out += "; ";
    out += t.name;
    out += ": ";
    out += DumpList(set, t.root);
  }
  return out;
}

}  // namespace planwarden::tmpl

#include "tmpl/func.h"

#include <algorithm>

namespace planwarden::tmpl {

FuncTable::FuncTable(std::vector<Function> functions) : functions_(std::move(functions)) {
  std::stable_sort(functions_.begin(), functions_.end(),
                   [](const Function& a, const Function& b) { return a.name < b.name; });
  // A later entry of the same name replaces an earlier one.
  std::vector<Function> unique;
  for (size_t i = 0; i < functions_.size(); ++i) {
    if (i + 1 < functions_.size() && functions_[i + 1].name == functions_[i].name) continue;
    unique.push_back(std::move(functions_[i]));
  }
  functions_ = std::move(unique);
}

const Function* FuncTable::Find(std::string_view name) const {
  auto it = std::lower_bound(functions_.begin(), functions_.end(), name,
                             [](const Function& f, std::string_view n) { return f.name < n; });
  if (it == functions_.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace planwarden::tmpl

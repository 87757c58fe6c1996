/*
 * Builds a function table sorted by name with one entry per name, then finds entries by binary
 * search. Free helpers map an argument position to its parameter kind, a kind to its empty value,
 * and a kind to its printed name.
 */
#include "tmpl/func.h"

#include <algorithm>

#include "fmt/fmt.h"

namespace planwarden::tmpl {

FuncTable::FuncTable(std::vector<Function> functions) : functions_(std::move(functions)) {
  std::stable_sort(functions_.begin(), functions_.end(),
                   [](const Function& a, const Function& b) { return a.name < b.name; });
  // A later entry of the same name replaces an earlier one.
  std::vector<Function> unique;
  // After the stable sort, equal names keep their input order, so only the last of each run is
  // kept. For example, f(a), g, f(b) sorts to f(a), f(b), g and keeps f(b), g.
  for (size_t i = 0; i < functions_.size(); ++i) {
    if (i + 1 < functions_.size() && functions_[i + 1].name == functions_[i].name) continue;
    unique.push_back(std::move(functions_[i]));
  }
  functions_ = std::move(unique);
}

// Binary search that relies on the constructor's sorted, unique order.
const Function* FuncTable::Find(std::string_view name) const {
  auto it = std::lower_bound(functions_.begin(), functions_.end(), name,
                             [](const Function& f, std::string_view n) { return f.name < n; });
  if (it == functions_.end() || it->name != name) return nullptr;
  return &*it;
}

// Positions past the end take the last parameter's kind: with params {list, any}, i=5 gives any.
ParamKind ParamKindAt(const Function& f, size_t i) {
  if (f.params.empty()) return ParamKind::kRaw;
  return f.params[std::min(i, f.params.size() - 1)];
}

bool EmptyOf(ParamKind k, value::Value* out) {
  switch (k) {
    case ParamKind::kList:
      *out = value::Value::NilList();
      return true;
    case ParamKind::kTextList:
      *out = value::Value::NilTextList();
      return true;
    case ParamKind::kObject:
      *out = value::EmptyObject();
      return true;
    case ParamKind::kAny:
      *out = value::Value::Nothing();
      return true;
    case ParamKind::kRaw:
      *out = value::Value::NoValue();
      return true;
    // Kinds with no empty value return false and leave `out` untouched.
    default:
      return false;
  }
}

std::string_view ParamKindName(ParamKind k) {
  const std::optional<value::Kind> kind = RequiredKind(k);
  return kind ? fmt::TypeName(*kind) : "interface {}";
}

}  // namespace planwarden::tmpl

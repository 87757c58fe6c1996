/*
 * Keeps the one table of built-in template functions and finds entries in it by name. BuiltinTable
 * builds the table from builtinFunctions on its first call and hands the same table to every later
 * caller. FindBuiltin searches that table, and SpecialOf separately names the three built-ins the
 * executor handles itself.
 */
#include "tmpl/builtins.h"

namespace planwarden::tmpl {
namespace {

using K = ParamKind;

std::vector<Function> builtinFunctions() {
  // Shapes only for now; the executor fills in the implementations.
  return {
      {"and", {K::kRaw, K::kRaw}, true, false, nullptr},
      {"call", {K::kRaw, K::kRaw}, true, true, nullptr},
      {"html", {K::kAny}, true, false, nullptr},
      {"index", {K::kRaw, K::kRaw}, true, true, nullptr},
      {"slice", {K::kRaw, K::kRaw}, true, true, nullptr},
      {"js", {K::kAny}, true, false, nullptr},
      {"len", {K::kRaw}, false, true, nullptr},
      {"not", {K::kRaw}, false, false, nullptr},
      {"or", {K::kRaw, K::kRaw}, true, false, nullptr},
      {"print", {K::kAny}, true, false, nullptr},
      {"printf", {K::kText, K::kAny}, true, false, nullptr},
      {"println", {K::kAny}, true, false, nullptr},
      {"urlquery", {K::kAny}, true, false, nullptr},
      {"eq", {K::kRaw, K::kRaw}, true, true, nullptr},
      {"ge", {K::kRaw, K::kRaw}, false, true, nullptr},
      {"gt", {K::kRaw, K::kRaw}, false, true, nullptr},
      {"le", {K::kRaw, K::kRaw}, false, true, nullptr},
      {"lt", {K::kRaw, K::kRaw}, false, true, nullptr},
      {"ne", {K::kRaw, K::kRaw}, false, true, nullptr},
  };
}

}  // namespace

const FuncTable& BuiltinTable() {
  // The table is built on first use and never deleted, so the returned reference stays valid until
  // the process ends.
  static const FuncTable* table = new FuncTable(builtinFunctions());
  return *table;
}

const Function* FindBuiltin(std::string_view name) { return BuiltinTable().Find(name); }

// Every name but these three gives kNone, including other built-ins and unknown names.
Special SpecialOf(std::string_view name) {
  if (name == "and") return Special::kAnd;
  if (name == "or") return Special::kOr;
  if (name == "call") return Special::kCall;
  return Special::kNone;
}

}  // namespace planwarden::tmpl

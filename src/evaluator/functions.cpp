/*
 * Builds the table of functions that conditions and deny messages may call, once, from each
 * function group, and hands out that same table to every caller; also supplies a saturating
 * multiply-then-add size helper.
 */
#include "evaluator/functions.h"

#include "evaluator/functions_impl.h"

namespace planwarden::evaluator {

// Gives a*b+c, or SIZE_MAX when the product or the sum overflows: sizeProduct(2, 3, 4) is 10.
size_t sizeProduct(size_t a, size_t b, size_t c) {
  size_t p = 0;
  if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, &p)) return SIZE_MAX;
  return p;
}

namespace {

const tmpl::FuncTable* buildTable() {
  std::vector<tmpl::Function> fns;
  addArithmeticFunctions(fns);
  addTextFunctions(fns);
  addConversionFunctions(fns);
  addCollectionFunctions(fns);
  addRegexFunctions(fns);
  addComparisonFunctions(fns);
  return new tmpl::FuncTable(std::move(fns));
}

}  // namespace

const tmpl::FuncTable& FunctionTable() {
  // Never destroyed: abandoned executions may still read it at exit.
  static const tmpl::FuncTable* table = buildTable();
  return *table;
}

}  // namespace planwarden::evaluator

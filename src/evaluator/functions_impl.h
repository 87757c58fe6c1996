// Module-private: the groups of the function table and what they share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/func.h"
#include "types/error.h"
#include "types/result.h"
#include "value/value.h"

namespace planwarden::evaluator {

// The names every group's functions are written in.
using tmpl::CallContext;
using tmpl::FuncResult;
using tmpl::ParamKind;
using tmpl::ResultTooLarge;
using value::Kind;
using value::Value;

inline tmpl::FuncResult funcError(std::string message) {
  return types::Unexpected(types::MakeError(std::move(message)));
}

// a * b + c, or SIZE_MAX when that overflows.
size_t sizeProduct(size_t a, size_t b, size_t c = 0);

void addArithmeticFunctions(std::vector<tmpl::Function>& table);
void addTextFunctions(std::vector<tmpl::Function>& table);
void addConversionFunctions(std::vector<tmpl::Function>& table);
void addCollectionFunctions(std::vector<tmpl::Function>& table);
void addRegexFunctions(std::vector<tmpl::Function>& table);
void addComparisonFunctions(std::vector<tmpl::Function>& table);

}  // namespace planwarden::evaluator

// The fixed patterns of the lint rules, compiled once and only read
// afterwards (a compiled Regex allows concurrent searches).
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "regex/regex.h"
#include "types/result.h"

namespace planwarden::linter {

using RegexPtr = std::shared_ptr<const regex::Regex>;

// One row of a fixed table: what the pattern is called, the pattern, and
// what a rule says of a match (a sensitive kind's finding, a complexity
// pattern's explanation).
struct PatternSource {
  std::string_view name;
  std::string_view pattern;
  std::string_view message;
};

struct NamedPattern {
  std::string_view name;
  RegexPtr re;
  std::string_view message;
};

// Where the fatal tables come from; tests swap in broken patterns.
struct PatternSources {
  std::string_view regex_function;
  std::array<PatternSource, 4> sensitive;
  std::array<PatternSource, 3> complexity;
};

const PatternSources& fixedPatternSources();

struct PatternTables {
  RegexPtr regexFunctionPattern;
  std::array<NamedPattern, 4> sensitivePatterns;   // password, api_key, secret, token
  std::array<NamedPattern, 3> complexityPatterns;  // in table order
};

// Compiles in start-up order: the regex-function pattern, the sensitive
// patterns, then the complexity patterns. The first failure is returned with
// the message start-up reports ("Failed to compile ...").
types::Result<PatternTables> compilePatternTables(const PatternSources& sources);

// Compiles the process-wide tables on the first call; the compile error, the
// same on every call, when a fixed pattern does not compile.
types::Result<void> loadPatternTables();

// The process-wide tables, compiled on the first call. When a fixed pattern
// did not compile, every pattern is null (and never matches).
const PatternTables& patternTables();

// Compiles a pattern whose failure only means "never matches" (the
// injection, hardcoded-secret and snake-case patterns): null on failure.
RegexPtr compileOrNull(std::string_view pattern);

// Whether re is present and matches anywhere in s.
inline bool searchOrFalse(const RegexPtr& re, std::string_view s) {
  return re != nullptr && re->Search(s);
}

}  // namespace planwarden::linter

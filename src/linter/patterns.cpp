/*
 * Holds the linter's fixed regex sources and compiles them into tables: one regex-function
 * pattern, four sensitive-value patterns and three complexity patterns. `compilePatternTables`
 * compiles them in that order and stops at the first failure, with a message naming the table and
 * the row. The process-wide result is computed once in a function-local static, so
 * `loadPatternTables` and `patternTables` see the same success or the same error. On error
 * `patternTables` hands out a default table whose pointers are all null, and `searchOrFalse`
 * treats a null pointer as no match.
 */
#include "linter/patterns.h"

#include <array>
#include <string>

namespace planwarden::linter {

namespace {

// Row order must agree with `PatternTables`: sensitive rows are password, api_key, secret, token.
// Each sensitive pattern is case-insensitive and matches the key, then ':' or '=', then a quoted
// value, so `Password = "x"` matches.
const PatternSources kFixed = {
    R"((regexMatch|regexFind|regexFindAll|regexReplace)\s*["']([^"']+)["'])",
    {{
        {"password", R"((?i)password\s*[:=]\s*["'][^"']*["'])", "Hardcoded password detected"},
        {"api_key", R"((?i)api[_-]?key\s*[:=]\s*["'][^"']*["'])", "Hardcoded API key detected"},
        {"secret", R"((?i)secret\s*[:=]\s*["'][^"']*["'])", "Hardcoded secret detected"},
        {"token", R"((?i)token\s*[:=]\s*["'][^"']*["'])", "Hardcoded token detected"},
    }},
    {{
        {"nested_quantifiers", R"((\.\*\.\*|\.\+\.\+))",
         "nested quantifiers may cause exponential backtracking"},
        {"catastrophic_backtracking", R"((\(\.\*\)\*|\(\.\+\)\+))",
         "pattern may cause catastrophic backtracking"},
        {"excessive_alternation", R"((\|.*\|.*\|.*\|.*\|))",
         "excessive alternation may impact performance"},
    }},
};

// Example: prefix "Failed to compile sensitive pattern api_key: " followed by the regex library's
// own message.
types::Error failure(std::string prefix, const types::Error& err) {
  return types::MakeError(prefix + err.message());
}

// Compiles one table's rows in order into `out`; the first failure, naming
// the table's `kind` and the row.
template <size_t N>
types::Error compileRows(const std::array<PatternSource, N>& rows, std::string_view kind,
                         std::array<NamedPattern, N>& out) {
  // Stops at the first row that fails; rows after it keep their default entries with a null
  // pattern.
  for (size_t i = 0; i < N; ++i) {
    auto re = regex::Regex::Compile(rows[i].pattern);
    if (!re) {
      return failure(
          "Failed to compile " + std::string(kind) + " pattern " + std::string(rows[i].name) + ": ",
          re.error());
    }
    out[i] = {rows[i].name, *re, rows[i].message};
  }
  // A default Error means success; callers test the result as a bool inside `if`.
  return types::Error();
}

}  // namespace

const PatternSources& fixedPatternSources() { return kFixed; }

types::Result<PatternTables> compilePatternTables(const PatternSources& sources) {
  PatternTables t;
  auto rf = regex::Regex::Compile(sources.regex_function);
  if (!rf) {
    return types::Unexpected(failure("Failed to compile regex function pattern: ", rf.error()));
  }
  t.regexFunctionPattern = *rf;
  if (types::Error err = compileRows(sources.sensitive, "sensitive", t.sensitivePatterns)) {
    return types::Unexpected(err);
  }
  if (types::Error err = compileRows(sources.complexity, "complexity", t.complexityPatterns)) {
    return types::Unexpected(err);
  }
  return t;
}

namespace {

const types::Result<PatternTables>& compiledTables() {
  // A function-local static is initialised once even with concurrent first calls, so every caller
  // shares this one result, error included.
  static const types::Result<PatternTables> tables = compilePatternTables(kFixed);
  return tables;
}

}  // namespace

types::Result<void> loadPatternTables() {
  const types::Result<PatternTables>& t = compiledTables();
  if (!t) return types::Unexpected(t.error());
  return {};
}

const PatternTables& patternTables() {
  // Default-constructed, so every `RegexPtr` in it is null.
  static const PatternTables none;
  const types::Result<PatternTables>& t = compiledTables();
  return t ? *t : none;
}

// The compile error is discarded; only a null pointer records that the pattern failed.
RegexPtr compileOrNull(std::string_view pattern) {
  auto re = regex::Regex::Compile(pattern);
  return re ? *re : nullptr;
}

}  // namespace planwarden::linter

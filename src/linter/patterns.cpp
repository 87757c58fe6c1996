#include "linter/patterns.h"

#include <string>

namespace planwarden::linter {

namespace {

const PatternSources kFixed = {
    R"((regexMatch|regexFind|regexFindAll|regexReplace)\s*["']([^"']+)["'])",
    {{
        {"password", R"((?i)password\s*[:=]\s*["'][^"']*["'])"},
        {"api_key", R"((?i)api[_-]?key\s*[:=]\s*["'][^"']*["'])"},
        {"secret", R"((?i)secret\s*[:=]\s*["'][^"']*["'])"},
        {"token", R"((?i)token\s*[:=]\s*["'][^"']*["'])"},
    }},
    {{
        {"nested_quantifiers", R"((\.\*\.\*|\.\+\.\+))"},
        {"catastrophic_backtracking", R"((\(\.\*\)\*|\(\.\+\)\+))"},
        {"excessive_alternation", R"((\|.*\|.*\|.*\|.*\|))"},
    }},
};

types::Unexpected failure(std::string prefix, const types::Error& err) {
  return types::Unexpected(types::MakeError(prefix + err.message()));
}

}  // namespace

const PatternSources& fixedPatternSources() { return kFixed; }

types::Result<PatternTables> compilePatternTables(const PatternSources& sources) {
  PatternTables t;
  auto rf = regex::Regex::Compile(sources.regex_function);
  if (!rf) return failure("Failed to compile regex function pattern: ", rf.error());
  t.regexFunctionPattern = *rf;
  for (size_t i = 0; i < sources.sensitive.size(); ++i) {
    const PatternSource& src = sources.sensitive[i];
    auto re = regex::Regex::Compile(src.pattern);
    if (!re) {
      return failure("Failed to compile sensitive pattern " + std::string(src.name) + ": ",
                     re.error());
    }
    t.sensitivePatterns[i] = {src.name, *re};
  }
  for (size_t i = 0; i < sources.complexity.size(); ++i) {
    const PatternSource& src = sources.complexity[i];
    auto re = regex::Regex::Compile(src.pattern);
    if (!re) {
      return failure("Failed to compile complexity pattern " + std::string(src.name) + ": ",
                     re.error());
    }
    t.complexityPatterns[i] = {src.name, *re};
  }
  return t;
}

namespace {

const types::Result<PatternTables>& compiledTables() {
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
  static const PatternTables none;
  const types::Result<PatternTables>& t = compiledTables();
  return t ? *t : none;
}

RegexPtr compileOrNull(std::string_view pattern) {
  auto re = regex::Regex::Compile(pattern);
  return re ? *re : nullptr;
}

}  // namespace planwarden::linter

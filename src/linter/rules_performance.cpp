/*
 * Runs two performance checks. RegexComplexityRule finds regex-function calls in the condition
 * with the shared regexFunctionPattern and passes each captured pattern to checkPattern.
 * checkPattern tries a length test, the shared complexity table and a fixed list of risky
 * substrings, and each hit is a warning. ConditionComplexityRule scores the condition by weighted
 * keyword counts and measures its deepest {{ }} nesting, reporting each at info when over its
 * threshold.
 */
#include "linter/rules_performance.h"

#include <string>

#include "linter/patterns.h"

namespace planwarden::linter {

namespace {

struct Explanation {
  std::string_view key;
  std::string_view text;
};

// These keys are plain substrings, not regexes. Each key found adds its own warning, independent
// of the complexity table, so one pattern can draw several issues.
constexpr Explanation kProblemSubstrings[] = {
    {".*.*", "nested wildcard quantifiers can cause exponential backtracking"},
    {".+.+", "nested positive quantifiers can cause exponential backtracking"},
    {"(.*)*", "nested group quantifiers can cause catastrophic backtracking"},
    {"(.+)+", "nested positive group quantifiers can cause catastrophic backtracking"},
    {".*$.*", "wildcard before end anchor is usually inefficient"},
};

// A pattern of 51 bytes or more counts as long, and a score of 16 or more or a depth of 5 or more
// is reported.
constexpr size_t kLongPatternAbove = 50;
constexpr int64_t kScoreAbove = 15;
constexpr int64_t kDeepNestingFrom = 5;

// p is the pattern under test, and f only names, in the messages, the place where p was found.
void checkPattern(CheckResult& r, const std::string& name, std::string_view f, std::string_view p) {
  const std::string fs(f), ps(p);
  if (p.size() > kLongPatternAbove) {
    r.issues.push_back(
        makeIssue(name, "Complex regex pattern in " + fs + ": consider simplifying '" + ps + "'",
                  kSeverityWarning));
  }
  for (const NamedPattern& cp : patternTables().complexityPatterns) {
    if (searchOrFalse(cp.re, p)) {
      r.issues.push_back(makeIssue(name,
                                   "Potentially expensive regex pattern in " + fs + ": '" + ps +
                                       "' - " + std::string(complexityExplanation(cp)),
                                   kSeverityWarning));
    }
  }
  for (const Explanation& s : kProblemSubstrings) {
    if (contains(p, s.key)) {
      r.issues.push_back(makeIssue(name,
                                   "Problematic regex pattern in " + fs + ": '" + ps +
                                       "' contains '" + std::string(s.key) + "' - " +
                                       std::string(s.text),
                                   kSeverityWarning));
    }
  }
}

}  // namespace

std::string_view complexityExplanation(const NamedPattern& entry) {
  return entry.message.empty() ? "pattern may cause performance issues" : entry.message;
}

CheckResult RegexComplexityRule::Check(const policy::Rule& rule, std::string_view,
                                       const LinterConfig&) const {
  CheckResult r;
  const RegexPtr& functions = patternTables().regexFunctionPattern;
  // Without a compiled function pattern there is nothing to extract, and the rule reports nothing.
  if (functions == nullptr) return r;
  for (const auto& m : functions->FindAllSubmatch(rule.Condition, -1)) {
    checkPattern(r, rule.Name, m[1], m[2]);
  }
  return r;
}

int64_t ConditionComplexityRule::calculateComplexityScore(std::string_view c) {
  auto n = [c](std::string_view s) { return static_cast<int64_t>(countOccurrences(c, s)); };
  // Each "range" weighs 3, each "if" not followed by a space weighs 2, and each "{{" not followed
  // by a space weighs 1; subtracting the spaced forms works because every "if " also contains
  // "if". Example: "{{if .a}}{{range .b}}" scores 3*1 + 2*(1-1) + (2-0) = 5, and "{{ if .a }}"
  // scores 0.
  return 3 * n("range") + 2 * (n("if") - n("if ")) + (n("{{") - n("{{ "));
}

int64_t ConditionComplexityRule::calculateNestingDepth(std::string_view c) {
  int64_t depth = 0, deepest = 0;
  size_t pos = 0;
  // Steps two bytes over "{{" or "}}" and one byte otherwise, and returns only the largest depth
  // reached. Example: "{{a}}{{b}}" gives 1, and "{{{{x}}}}" gives 2.
  while (pos < c.size()) {
    const bool two = pos + 1 < c.size();
    if (two && c[pos] == '{' && c[pos + 1] == '{') {
      if (++depth > deepest) deepest = depth;
      pos += 2;
    } else if (two && c[pos] == '}' && c[pos + 1] == '}') {
      --depth;
      pos += 2;
    } else {
      ++pos;
    }
  }
  return deepest;
}

CheckResult ConditionComplexityRule::Check(const policy::Rule& rule, std::string_view,
                                           const LinterConfig&) const {
  CheckResult r;
  const int64_t score = calculateComplexityScore(rule.Condition);
  if (score > kScoreAbove) {
    r.issues.push_back(makeIssue(rule.Name,
                                 "High condition complexity (score: " + std::to_string(score) +
                                     "). Consider breaking into smaller rules or simplifying logic",
                                 kSeverityInfo));
  }
  const int64_t depth = calculateNestingDepth(rule.Condition);
  if (depth >= kDeepNestingFrom) {
    r.issues.push_back(makeIssue(rule.Name,
                                 "Deep template nesting detected (depth: " + std::to_string(depth) +
                                     "). Consider refactoring for better readability",
                                 kSeverityInfo));
  }
  return r;
}

}  // namespace planwarden::linter

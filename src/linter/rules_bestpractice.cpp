/*
 * Runs three best-practice checks, each reporting at info severity through addInfo. The first
 * looks for deprecated function names as substrings of the condition. The second tests the rule
 * name for snake_case, length and suspicious words. The third tests the trimmed description for
 * emptiness, length, placeholder words, a leading capital and closing punctuation. Word searches
 * use wordsIn and so ignore case.
 */
#include "linter/rules_bestpractice.h"

#include <string>

#include "linter/patterns.h"
#include "text/unicode.h"

namespace planwarden::linter {

namespace {

struct Deprecated {
  std::string_view function;
  std::string_view advice;
};
// Each entry found in the condition yields one info issue that carries its advice.
constexpr Deprecated kDeprecatedFunctions[] = {
    {"length", "Use 'len' instead of 'length' for consistency"},
};

constexpr std::string_view kSuspiciousWords[] = {"test", "temp", "tmp",  "foo",
                                                 "bar",  "baz",  "debug"};
constexpr std::string_view kPlaceholderWords[] = {"test", "temp", "todo", "fixme", "placeholder"};

// Sizes are in bytes: names of 1–2 are short and names of 51 or more are long, and trimmed
// descriptions under 10 or over 200 are flagged.
constexpr size_t kShortNameMax = 2;
constexpr size_t kLongNameMin = 51;
constexpr size_t kShortDescriptionBelow = 10;
constexpr size_t kLongDescriptionAbove = 200;

const RegexPtr& snakeCasePattern() {
  // Either one lowercase letter, or a lowercase letter, then lowercase letters, digits or
  // underscores, ending in a letter or digit. "deny_all" passes, while "Deny_all", "deny_", "2fa"
  // and the empty name fail.
  static const RegexPtr re = compileOrNull("^[a-z][a-z0-9_]*[a-z0-9]$|^[a-z]$");
  return re;
}

void addInfo(CheckResult& r, const std::string& name, std::string message) {
  r.issues.push_back(makeIssue(name, std::move(message), kSeverityInfo));
}

}  // namespace

CheckResult DeprecatedFunctionRule::Check(const policy::Rule& rule, std::string_view,
                                          const LinterConfig&) const {
  CheckResult r;
  for (const Deprecated& d : kDeprecatedFunctions) {
    if (contains(rule.Condition, d.function)) {
      addInfo(
          r, rule.Name,
          "Deprecated function '" + std::string(d.function) + "' found: " + std::string(d.advice));
    }
  }
  return r;
}

CheckResult NamingConventionRule::Check(const policy::Rule& rule, std::string_view,
                                        const LinterConfig&) const {
  CheckResult r;
  const std::string& name = rule.Name;
  if (!searchOrFalse(snakeCasePattern(), name)) {
    addInfo(r, name,
            "Rule name '" + name +
                "' should follow snake_case convention (lowercase with underscores)");
  }
  // The non-empty test keeps an empty name out of this message; the snake_case test has already
  // reported it.
  if (!name.empty() && name.size() <= kShortNameMax) {
    addInfo(r, name, "Rule name '" + name + "' is very short. Consider a more descriptive name");
  }
  if (name.size() >= kLongNameMin) {
    addInfo(r, name, "Rule name '" + name + "' is very long. Consider shortening for readability");
  }
  // Each listed word found gives one issue, in list order, so "tmp_test_rule" yields "test" and
  // then "tmp".
  for (std::string_view word : wordsIn(name, kSuspiciousWords)) {
    addInfo(r, name,
            "Rule name contains '" + std::string(word) +
                "' which suggests it may be temporary or non-descriptive");
  }
  return r;
}

CheckResult DescriptionQualityRule::Check(const policy::Rule& rule, std::string_view,
                                          const LinterConfig&) const {
  CheckResult r;
  const std::string& name = rule.Name;
  const std::string_view d = text::TrimSpace(rule.Description);
  if (d.empty()) {
    addInfo(r, name,
            "Rule is missing a description. Descriptions help with policy maintenance and "
            "understanding");
    // With no description the other tests have nothing to examine, and front() and back() below
    // need a non-empty view.
    return r;
  }
  if (d.size() < kShortDescriptionBelow) {
    addInfo(r, name,
            "Description is very short. Consider adding more detail about the rule's purpose");
  }
  if (d.size() > kLongDescriptionAbove) {
    addInfo(r, name,
            "Description is very long. Consider moving detailed explanations to documentation");
  }
  for (std::string_view word : wordsIn(d, kPlaceholderWords)) {
    addInfo(r, name,
            "Description contains '" + std::string(word) +
                "' which suggests it may be incomplete or temporary");
  }
  // Only an ASCII lowercase first byte is flagged, so a digit, a symbol or a non-ASCII first
  // character passes.
  if (d.front() >= 'a' && d.front() <= 'z') {
    addInfo(r, name, "Description should start with a capital letter for consistency");
  }
  const char last = d.back();
  if (last != '.' && last != '!' && last != '?') {
    addInfo(r, name, "Description should end with proper punctuation for consistency");
  }
  return r;
}

}  // namespace planwarden::linter

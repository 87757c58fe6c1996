/*
 * Runs three security checks over the condition text. SecurityPatternRule uses the shared
 * sensitivePatterns table. TemplateInjectionRule reports listed dangerous words as warnings and
 * injection-shaped regexes as errors. HardcodedSecretsRule reports five credential-assignment
 * regexes as errors and flags a short condition containing "true" at info. The local regexes are
 * compiled once, on first use, into function-local static arrays.
 */
#include "linter/rules_security.h"

#include <array>
#include <string>

#include "linter/patterns.h"
#include "text/unicode.h"

namespace planwarden::linter {

namespace {

// wordsIn finds these as case-insensitive substrings, each word at most once per condition and in
// this order.
constexpr std::string_view kDangerousWords[] = {"exec", "system", "cmd", "shell", "eval", "run"};
// Each pattern is compiled with a (?i) prefix and each match adds its own error, so one condition
// can draw up to three.
constexpr std::string_view kInjectionPatterns[] = {"{{.*exec.*}}", "{{.*system.*}}", "{{.*cmd.*}}"};

struct SecretPattern {
  std::string_view message;
  std::string_view pattern;
};
// Each pattern needs a listed key, optional spaces, ':' or '=', and a non-empty single- or
// double-quoted value. For example, db_url = "x" matches the third entry, while an unquoted db_url
// = x matches none.
constexpr SecretPattern kHardcodedSecrets[] = {
    {"AWS credentials detected",
     R"((?i)(aws_access_key_id|aws_secret_access_key)\s*[:=]\s*["'][^"']+["'])"},
    {"Private key detected", R"((?i)(private_key|private-key)\s*[:=]\s*["'][^"']+["'])"},
    {"Database connection string detected",
     R"((?i)(database_url|db_url|connection_string)\s*[:=]\s*["'][^"']+["'])"},
    {"Git service token detected", R"((?i)(github_token|gitlab_token)\s*[:=]\s*["'][^"']+["'])"},
    {"Authorization header detected", R"((?i)(bearer|authorization)\s*[:=]\s*["'][^"']+["'])"},
};

// A trimmed condition shorter than 10 bytes counts as trivial, so "{{true}}" (8 bytes) is reported
// and "{{ true }}" (10 bytes) is not.
constexpr size_t kTrivialBelow = 10;

// Compiled once; a pattern that failed to compile never matches.
const std::array<RegexPtr, std::size(kInjectionPatterns)>& injectionRegexes() {
  // Index i holds pattern i, and the array takes its size from kInjectionPatterns, so the two
  // always have the same length.
  static const auto res = [] {
    std::array<RegexPtr, std::size(kInjectionPatterns)> a;
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = compileOrNull("(?i)" + std::string(kInjectionPatterns[i]));
    }
    return a;
  }();
  return res;
}

// The (?i) flag is already inside each pattern, so none is added here, and index i pairs with
// kHardcodedSecrets[i].message in the check.
const std::array<RegexPtr, std::size(kHardcodedSecrets)>& secretRegexes() {
  static const auto res = [] {
    std::array<RegexPtr, std::size(kHardcodedSecrets)> a;
    for (size_t i = 0; i < a.size(); ++i) a[i] = compileOrNull(kHardcodedSecrets[i].pattern);
    return a;
  }();
  return res;
}

}  // namespace

CheckResult SecurityPatternRule::Check(const policy::Rule& rule, std::string_view,
                                       const LinterConfig&) const {
  CheckResult r;
  for (const NamedPattern& p : patternTables().sensitivePatterns) {
    if (searchOrFalse(p.re, rule.Condition)) {
      r.issues.push_back(makeIssue(rule.Name,
                                   "Security issue: " + std::string(p.message) + " in condition",
                                   kSeverityWarning));
    }
  }
  return r;
}

CheckResult TemplateInjectionRule::Check(const policy::Rule& rule, std::string_view,
                                         const LinterConfig&) const {
  CheckResult r;
  for (std::string_view word : wordsIn(rule.Condition, kDangerousWords)) {
    r.issues.push_back(makeIssue(
        rule.Name, "Potentially dangerous function '" + std::string(word) + "' found in condition",
        kSeverityWarning));
  }
  for (const RegexPtr& re : injectionRegexes()) {
    if (searchOrFalse(re, rule.Condition)) {
      r.issues.push_back(makeIssue(
          rule.Name, "Potential template injection pattern detected in condition", kSeverityError));
    }
  }
  return r;
}

CheckResult HardcodedSecretsRule::Check(const policy::Rule& rule, std::string_view,
                                        const LinterConfig&) const {
  CheckResult r;
  const auto& res = secretRegexes();
  for (size_t i = 0; i < res.size(); ++i) {
    if (searchOrFalse(res[i], rule.Condition)) {
      r.issues.push_back(makeIssue(
          rule.Name,
          "Security issue: " + std::string(kHardcodedSecrets[i].message) + " in condition",
          kSeverityError));
    }
  }
  // The "true" search is case-sensitive and runs on the untrimmed text, while the length test uses
  // the trimmed text, so surrounding whitespace does not hide a short condition.
  if (contains(rule.Condition, "true") && text::TrimSpace(rule.Condition).size() < kTrivialBelow) {
    r.issues.push_back(makeIssue(
        rule.Name, "Condition appears to always evaluate to true, which may be overly permissive",
        kSeverityInfo));
  }
  return r;
}

}  // namespace planwarden::linter

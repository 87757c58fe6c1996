/*
 * Tests for the two performance rules. RegexComplexityRule pulls quoted pattern literals out of
 * regex calls in a condition and reports long or backtracking-prone ones as warnings.
 * ConditionComplexityRule has its static score and nesting-depth helpers checked directly, and
 * then the info messages built from them. The helpers below assemble the exact message text, so
 * any change of wording in the rules must be made here as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linter/rules_performance.h"
#include "linter_test_util.h"

namespace planwarden::linter {
namespace {

using ::testing::ElementsAreArray;
using testing::MakeRule;
using testing::RunCheck;

struct Case {
  std::string condition;
  std::vector<std::string> want;  // messages; all "warning" or all "info"
};

// The rule name is fixed at "r" because every case in this file builds its rule with that name.
std::vector<std::string> With(const char* severity, std::vector<std::string> messages) {
  for (std::string& m : messages) m = std::string(severity) + " [r] " + m;
  return messages;
}

std::string Long(const char* f, const std::string& p) {
  return std::string("Complex regex pattern in ") + f + ": consider simplifying '" + p + "'";
}
// The complexity-table message, whose explanation comes from that table's entry.
std::string Expensive(const char* f, const std::string& p, const char* why) {
  return std::string("Potentially expensive regex pattern in ") + f + ": '" + p + "' - " + why;
}
// The substring-table message, which quotes both the matched fragment and its own explanation.
std::string Problem(const char* f, const std::string& p, const char* sub, const char* why) {
  return std::string("Problematic regex pattern in ") + f + ": '" + p + "' contains '" + sub +
         "' - " + why;
}

constexpr const char* kNested = "nested quantifiers may cause exponential backtracking";
constexpr const char* kCatastrophic = "pattern may cause catastrophic backtracking";
constexpr const char* kAlternation = "excessive alternation may impact performance";

TEST(RegexComplexityRule, ReportsPatternLiteralsOfRegexCalls) {
  const std::string p50(50, 'a'), p51(51, 'a');
  // Only quoted string literals are examined, so a field reference, a backtick literal or an empty
  // literal reports nothing. A literal over 50 bytes is flagged as long. Six alternatives are
  // flagged and five are not, and a literal broken by a newline is not taken at all. ".*$.*" is
  // only in the substring table. Several regex calls in one condition are reported in the order
  // they are written.
  const std::vector<Case> cases = {
      {"", {}},
      {R"({{ regexMatch .pattern .name }})", {}},
      {"{{ regexMatch `.*.*` .name }}", {}},
      {R"({{ regexMatch "" .name }})", {}},
      {"{{ regexMatch \"" + p50 + "\" .n }}", {}},
      {"{{ regexMatch \"" + p51 + "\" .n }}", {Long("regexMatch", p51)}},
      {R"({{ regexMatch ".*.*" .n }})",
       {Expensive("regexMatch", ".*.*", kNested),
        Problem("regexMatch", ".*.*", ".*.*",
                "nested wildcard quantifiers can cause exponential backtracking")}},
      {R"({{ regexFind '(.+)+' .n }})",
       {Expensive("regexFind", "(.+)+", kCatastrophic),
        Problem("regexFind", "(.+)+", "(.+)+",
                "nested positive group quantifiers can cause catastrophic backtracking")}},
      {R"({{ regexReplace ".*$.*" .n "" }})",
       {Problem("regexReplace", ".*$.*", ".*$.*",
                "wildcard before end anchor is usually inefficient")}},
      {R"({{ regexMatch "a|b|c|d|e|f" .n }})",
       {Expensive("regexMatch", "a|b|c|d|e|f", kAlternation)}},
      {R"({{ regexMatch "a|b|c|d|e" .n }})", {}},
      {"{{ regexMatch \"a|b|c|\nd|e|f\" .n }}", {}},
      {R"({{ regexFindAll "x+" .n -1 }})", {}},
      {R"({{ regexFindAll "(.*)*" .n -1 }})",
       {Expensive("regexFindAll", "(.*)*", kCatastrophic),
        Problem("regexFindAll", "(.*)*", "(.*)*",
                "nested group quantifiers can cause catastrophic backtracking")}},
      // Every check on one literal: length, then the complexity table, then
      // the substring table, each in table order.
      {"{{ regexMatch \"" + p51 + ".+.+(.+)+\" .n }}",
       {Long("regexMatch", p51 + ".+.+(.+)+"), Expensive("regexMatch", p51 + ".+.+(.+)+", kNested),
        Expensive("regexMatch", p51 + ".+.+(.+)+", kCatastrophic),
        Problem("regexMatch", p51 + ".+.+(.+)+", ".+.+",
                "nested positive quantifiers can cause exponential backtracking"),
        Problem("regexMatch", p51 + ".+.+(.+)+", "(.+)+",
                "nested positive group quantifiers can cause catastrophic backtracking")}},
      {R"({{ and (regexMatch "(.*)*" .a) (regexFind ".*.*" .b) }})",
       {Expensive("regexMatch", "(.*)*", kCatastrophic),
        Problem("regexMatch", "(.*)*", "(.*)*",
                "nested group quantifiers can cause catastrophic backtracking"),
        Expensive("regexFind", ".*.*", kNested),
        Problem("regexFind", ".*.*", ".*.*",
                "nested wildcard quantifiers can cause exponential backtracking")}},
      // The literal ends at the first quote of either kind.
      {R"({{ regexMatch "it's.*.*" .n }})", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(RunCheck(RegexComplexityRule(), MakeRule("r", c.condition)),
                ElementsAreArray(With("warning", c.want)))
        << c.condition;
  }
}

TEST(RegexComplexityRule, EntryWithoutExplanationGetsTheGenericOne) {
  // The first complexity-table entry carries the nested-quantifier explanation. An entry built
  // with a null and an empty field falls back to the generic text.
  EXPECT_EQ(complexityExplanation(patternTables().complexityPatterns[0]), kNested);
  EXPECT_EQ(complexityExplanation({"other", nullptr, ""}), "pattern may cause performance issues");
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ConditionComplexityRule, ScoreFormula) {
  struct ScoreCase {
    std::string condition;
    int64_t score;
  };
  // "range" weighs 3 and is counted even inside another word ("orange"). The remaining cases fix
  // the weights of the delimiter and keyword spellings exactly as the formula scores them.
  const std::vector<ScoreCase> cases = {
      {"", 0},
      {Repeat("range ", 5), 15},
      {"orange", 3},
      {"{{ if .a }}{{ end }}", 0},  // the usual spaced layout scores nothing
      {"{{ if .a }}{{end}}", 1},
      {"{{if(eq 1 1)}}", 3},
      {"{{{{", 2},
      {"iff", 2},
  };
  for (const ScoreCase& c : cases) {
    EXPECT_EQ(ConditionComplexityRule::calculateComplexityScore(c.condition), c.score)
        << c.condition;
  }
}

TEST(ConditionComplexityRule, NestingDepth) {
  struct DepthCase {
    std::string condition;
    int64_t depth;
  };
  // Depth is the peak of a running count, up one for each non-overlapping "{{" and down one for
  // each "}}". The count is not clamped at zero, so "}}{{{{" peaks at 1 rather than 2, and "{{{"
  // counts a single open.
  const std::vector<DepthCase> cases = {
      {"", 0},       {"{{", 1},         {"{{{", 1},      {"{{{{{{{{{{", 5}, {"}}{{", 0},
      {"}}{{{{", 1}, {"{{ }}{{ }}", 1}, {"{{{{}}{{", 2}, {"{ {", 0},        {"{{x{{y}}}}", 2},
  };
  for (const DepthCase& c : cases) {
    EXPECT_EQ(ConditionComplexityRule::calculateNestingDepth(c.condition), c.depth) << c.condition;
  }
}

TEST(ConditionComplexityRule, ReportsScoreThenNesting) {
  const std::string kScore18 =
      "High condition complexity (score: 18). Consider breaking into smaller rules or simplifying "
      "logic";
  // Scores above 15 are reported (15 passes, 18 does not), and depths above 4. Sixteen "{{" exceed
  // both limits, and the score message comes before the nesting one. A realistic nested template
  // stays under both limits.
  const std::vector<Case> cases = {
      {Repeat("range ", 5), {}},
      {Repeat("range ", 6), {kScore18}},
      {Repeat("{{", 4), {}},
      {Repeat("{{", 5),
       {"Deep template nesting detected (depth: 5). Consider refactoring for better readability"}},
      {Repeat("{{", 16),
       {"High condition complexity (score: 16). Consider breaking into smaller rules or "
        "simplifying logic",
        "Deep template nesting detected (depth: 16). Consider refactoring for better "
        "readability"}},
      {"{{ range .a }}{{ if .b }}x{{ end }}{{ end }}", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(RunCheck(ConditionComplexityRule(), MakeRule("r", c.condition)),
                ElementsAreArray(With("info", c.want)))
        << c.condition;
  }
}

}  // namespace
}  // namespace planwarden::linter

/*
 * Tests LintPolicyFile and LintPolicyFileWithConfig, which read a policy YAML file and return
 * either an error or a list of findings. The LintDriver fixture makes a fresh temporary directory
 * for each test and removes it afterwards, and Write puts a named file there and returns its path.
 * The tests check the error message, category and cause for files that cannot be read or parsed,
 * and which inputs give no findings. They also check the fixed order of findings across stages and
 * rules, that this order holds across 200 runs while other threads keep every CPU busy, and that a
 * config value reaches the rules. Dump renders each finding as "severity [rule] message".
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "linter/linter.h"
#include "linter_test_util.h"
#include "types/app_error.h"

namespace planwarden::linter {
namespace {

using testing::Dump;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class LintDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/pw_lint_driver_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Runs after a failed assertion too, so no files are left behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The file is overwritten if it already exists, which lets one test reuse a name. Binary mode
  // writes the bytes unchanged.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

// A rule that draws nothing from any lint rule.
constexpr const char* kCleanRule = R"(
  - name: require_tags
    description: Every resource must carry tags.
    condition: '{{ if .resource }}true{{ end }}'
    deny_message: Resources must be tagged.
)";

TEST_F(LintDriver, FailuresAreAppErrorsWithoutThePath) {
  struct Case {
    const char* label;
    std::string path;
    std::string want;
    // A missing file fails on open and a directory fails on read, which is why their causes start
    // with different words.
    std::string cause;  // its start; empty: no cause
  };
  const std::string kSyntax = "[LINT_SYNTAX] Invalid YAML syntax in policy file";
  // A zero-byte file is its own error with no cause. Every reader error becomes the same
  // LINT_SYNTAX message, and the reader's line and column are kept only in the cause.
  const std::vector<Case> cases = {
      {"missing file", dir_ + "/absent.yaml",
       "[FILE_SYSTEM] Failed to read policy file for linting", "open " + dir_ + "/absent.yaml: "},
      {"directory", dir_, "[FILE_SYSTEM] Failed to read policy file for linting", "read " + dir_},
      {"zero bytes", Write("empty.yaml", ""), "[INPUT_MISSING] Policy file is empty", ""},
      // The reader's own error, position included, is kept in the cause.
      {"top-level list", Write("list.yaml", "- a\n- b\n"), kSyntax,
       "line 1, column 1: the top level must be a mapping of stages"},
      {"stage given a string", Write("str.yaml", "pre_apply: none\n"), kSyntax,
       "line 1, column 12: stage pre_apply must be a list of rules"},
      {"repeated key in a rule", Write("dup.yaml", "pre_plan:\n  - name: a\n    name: b\n"),
       kSyntax, "line 3, column 5: key \"name\" is repeated"},
      {"malformed YAML", Write("bad.yaml", "pre_plan: [\n"), kSyntax,
       "line 2, column 1: while parsing a flow node: did not find expected node content"},
  };
  for (const Case& c : cases) {
    auto r = LintPolicyFile(c.path);
    ASSERT_FALSE(r.has_value()) << c.label;
    EXPECT_EQ(r.error().message(), c.want) << c.label;
    const auto* app = types::errorAs<types::AppError>(r.error());
    ASSERT_NE(app, nullptr) << c.label;
    // Converting Cause to bool is true only when there is a cause; this is the only check for the
    // no-cause cases, since starts_with with an empty prefix always holds.
    EXPECT_EQ(static_cast<bool>(app->Cause), !c.cause.empty()) << c.label;
    EXPECT_TRUE(app->Cause.message().starts_with(c.cause))
        << c.label << ": " << app->Cause.message();
    // The path stays out of the error: it is in neither the message nor Filename.
    EXPECT_TRUE(app->Filename.empty()) << c.label;
  }
}

TEST_F(LintDriver, FilesWithoutFindings) {
  // White space, comments, an empty or null stage and an extra top-level key such as version all
  // give no findings.
  for (const std::string content :
       {"\n", "# only a comment\n", "pre_plan: []\n", "pre_plan:\n", "version: 2\npre_plan:\n"}) {
    auto r = LintPolicyFile(Write("p.yaml", content));
    ASSERT_TRUE(r.has_value()) << content;
    EXPECT_THAT(*r, IsEmpty()) << content;
  }
  auto clean = LintPolicyFile(Write("clean.yaml", std::string("pre_plan:") + kCleanRule));
  ASSERT_TRUE(clean.has_value());
  EXPECT_THAT(Dump(*clean), IsEmpty());
}

// pre_plan findings come before pre_destroy ones even though the file lists pre_destroy first.
// Within a stage, rules keep file order.
TEST_F(LintDriver, StagesInFixedOrderRulesInFileOrder) {
  const std::string content = std::string("pre_destroy:") + kCleanRule + R"(
  - name: destroy_guard
    condition: '{{ length .y }}'
    deny_message: y
    description: Destroy guard here.
    severity: ignored
pre_plan:
  -
  - name: plan_one
    condition: ''
    deny_message: m
    description: Plan rule number one.
  - name: plan_two
    condition: '{{ length .x }}'
    deny_message: m
    description: Plan rule number two.
---
pre_apply:
  - name: second_document
)";
  // The empty list item gives nothing, and neither does an unknown severity value. The rule after
  // "---" is missing its condition but draws no finding, so only the first document is linted.
  // plan_one's empty condition gives one finding, because empty texts are not parsed as templates.
  auto r = LintPolicyFile(Write("order.yaml", content));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_THAT(
      Dump(*r),
      ElementsAre("error [plan_one] pre_plan: Rule 'plan_one' missing condition",
                  "error [plan_two] Invalid template syntax in condition: template: "
                  "plan_two_condition:1: function \"length\" not defined",
                  "info [plan_two] Deprecated function 'length' found: Use 'len' instead of "
                  "'length' for consistency",
                  "error [destroy_guard] Invalid template syntax in condition: template: "
                  "destroy_guard_condition:1: function \"length\" not defined",
                  "info [destroy_guard] Deprecated function 'length' found: Use 'len' instead of "
                  "'length' for consistency"));
}

// Builds the long condition of long_rule.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The findings of the lint rules about one policy rule come in the
// registry's order of the eleven rules, however their tasks are scheduled:
// the same report on every run, with other threads keeping every CPU busy.
TEST_F(LintDriver, ReportOrderIsTheRegistryOrderUnderLoad) {
  // Temp-Check draws findings from many lint rules at once, ok_rule draws one, and long_rule's
  // condition is 1000 blocks of 21 characters plus a 15-character call: 21015 characters.
  const std::string path = Write("many.yaml", R"(pre_plan:
  - name: Temp-Check
    description: short
    condition: '{{if .a}}{{range .b}}{{range .c}}{{range .e}}{{ length .d }}{{ .padding_past_the_length_limit }} password: "hunter2" {{ exec "x" }} aws_access_key_id = "AKIA1" {{ regexMatch "^(.*)*x(a|b|c|d|e|f)$" .n }}{{end}}{{end}}{{end}}{{end}}'
    deny_message: ''
  - name: ok_rule
    description: A rule that is always true.
    condition: 'true'
    deny_message: Never.
  - name: long_rule
    description: A rule whose condition is slow to parse.
    condition: ')" + repeat("{{ if .a }}x{{ end }}", 1000) +
                                                  R"({{ length .d }}'
    deny_message: Never.
)");
  // Findings are grouped by policy rule in file order, and within a group they follow the order of
  // the lint rules.
  const std::vector<std::string> want = {
      "warning [Temp-Check] Rule 'Temp-Check' missing deny message",
      "error [Temp-Check] Invalid template syntax in condition: template: "
      "Temp-Check_condition:1: function \"length\" not defined",
      "warning [Temp-Check] Condition is very long (231 > 200 characters), consider "
      "simplifying or breaking into multiple rules",
      "warning [Temp-Check] Security issue: Hardcoded password detected in condition",
      "warning [Temp-Check] Potentially dangerous function 'exec' found in condition",
      "error [Temp-Check] Potential template injection pattern detected in condition",
      "error [Temp-Check] Security issue: AWS credentials detected in condition",
      "warning [Temp-Check] Potentially expensive regex pattern in regexMatch: "
      "'^(.*)*x(a|b|c|d|e|f)$' - pattern may cause catastrophic backtracking",
      "warning [Temp-Check] Potentially expensive regex pattern in regexMatch: "
      "'^(.*)*x(a|b|c|d|e|f)$' - excessive alternation may impact performance",
      "warning [Temp-Check] Problematic regex pattern in regexMatch: '^(.*)*x(a|b|c|d|e|f)$' "
      "contains '(.*)*' - nested group quantifiers can cause catastrophic backtracking",
      "info [Temp-Check] High condition complexity (score: 17). Consider breaking into "
      "smaller rules or simplifying logic",
      "info [Temp-Check] Deprecated function 'length' found: Use 'len' instead of 'length' for "
      "consistency",
      "info [Temp-Check] Rule name 'Temp-Check' should follow snake_case convention "
      "(lowercase with underscores)",
      "info [Temp-Check] Rule name contains 'temp' which suggests it may be temporary or "
      "non-descriptive",
      "info [Temp-Check] Description is very short. Consider adding more detail about the "
      "rule's purpose",
      "info [Temp-Check] Description should start with a capital letter for consistency",
      "info [Temp-Check] Description should end with proper punctuation for consistency",
      "info [ok_rule] Condition appears to always evaluate to true, which may be overly "
      "permissive",
      "error [long_rule] Invalid template syntax in condition: template: "
      "long_rule_condition:1: function \"length\" not defined",
      "warning [long_rule] Condition is very long (21015 > 200 characters), consider "
      "simplifying or breaking into multiple rules",
      "info [long_rule] Deprecated function 'length' found: Use 'len' instead of 'length' for "
      "consistency",
  };

  std::atomic<bool> done{false};
  std::vector<std::thread> load;
  // At least two spinning threads, or one per hardware thread if there are more.
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
    load.emplace_back([&done] {
      // volatile keeps the loop from being optimised away; relaxed order is enough because only
      // the stop flag is read.
      volatile uint64_t spin = 0;
      while (!done.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }
  int differing = 0;
  std::vector<std::string> first_difference;
  for (int run = 0; run < 200; ++run) {
    auto r = LintPolicyFile(path);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    std::vector<std::string> got = Dump(*r);
    // The post-increment keeps only the first differing report, for the diff below.
    if (got != want && differing++ == 0) first_difference = got;
  }
  // The load threads are stopped and joined before the checks.
  done = true;
  for (std::thread& t : load) t.join();
  EXPECT_EQ(differing, 0);
  if (differing != 0) {
    // Shows the element-by-element difference only when some run differed.
    EXPECT_THAT(first_difference, ElementsAreArray(want));
  }
}

TEST_F(LintDriver, ConfigSwitchesReachTheRules) {
  const std::string path = Write("long.yaml", std::string("pre_plan:") + kCleanRule);
  LinterConfig config = DefaultLinterConfig();
  // The clean rule's condition is 31 characters, so a limit of 10 gives one warning.
  config.MaxConditionLength = 10;
  auto r = LintPolicyFileWithConfig(path, config);
  ASSERT_TRUE(r.has_value());
  EXPECT_THAT(Dump(*r), ElementsAre("warning [require_tags] Condition is very long (31 > 10 "
                                    "characters), consider simplifying or breaking into "
                                    "multiple rules"));
}

}  // namespace
}  // namespace planwarden::linter

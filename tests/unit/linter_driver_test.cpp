#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "linter/linter.h"
#include "linter_test_util.h"
#include "types/app_error.h"

namespace planwarden::linter {
namespace {

using testing::Dump;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LintDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pw_lint_driver_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
    bool has_cause;
  };
  const std::vector<Case> cases = {
      {"missing file", dir_ + "/absent.yaml",
       "[FILE_SYSTEM] Failed to read policy file for linting", true},
      {"directory", dir_, "[FILE_SYSTEM] Failed to read policy file for linting", true},
      {"zero bytes", Write("empty.yaml", ""), "[INPUT_MISSING] Policy file is empty", false},
      {"top-level list", Write("list.yaml", "- a\n- b\n"),
       "[LINT_SYNTAX] Invalid YAML syntax in policy file", false},
      {"stage given a string", Write("str.yaml", "pre_apply: none\n"),
       "[LINT_SYNTAX] Invalid YAML syntax in policy file", false},
      {"repeated key in a rule", Write("dup.yaml", "pre_plan:\n  - name: a\n    name: b\n"),
       "[LINT_SYNTAX] Invalid YAML syntax in policy file", false},
      {"malformed YAML", Write("bad.yaml", "pre_plan: [\n"),
       "[LINT_SYNTAX] Invalid YAML syntax in policy file", false},
  };
  for (const Case& c : cases) {
    auto r = LintPolicyFile(c.path);
    ASSERT_FALSE(r.has_value()) << c.label;
    EXPECT_EQ(r.error().message(), c.want) << c.label;
    const auto* app = types::errorAs<types::AppError>(r.error());
    ASSERT_NE(app, nullptr) << c.label;
    EXPECT_EQ(static_cast<bool>(app->Cause), c.has_cause) << c.label;
    EXPECT_TRUE(app->Filename.empty()) << c.label;
  }
}

TEST_F(LintDriver, FilesWithoutFindings) {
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

TEST_F(LintDriver, ConfigSwitchesReachTheRules) {
  const std::string path = Write("long.yaml", std::string("pre_plan:") + kCleanRule);
  LinterConfig config = DefaultLinterConfig();
  config.MaxConditionLength = 10;
  auto r = LintPolicyFileWithConfig(path, config);
  ASSERT_TRUE(r.has_value());
  EXPECT_THAT(Dump(*r), ElementsAre("warning [require_tags] Condition is very long (31 > 10 "
                                    "characters), consider simplifying or breaking into "
                                    "multiple rules"));
}

}  // namespace
}  // namespace planwarden::linter

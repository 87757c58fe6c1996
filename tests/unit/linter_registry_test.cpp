/*
 * Tests the rule registry: which registrations it refuses, how category switches in LinterConfig
 * gate rules, the eleven default rules and their order, and how ApplyRules merges results. For
 * merging it checks that a failing rule becomes one error issue, that groups keep registration
 * order, that all enabled rules run at the same time, and that several callers at once get the
 * same report. A last test checks that compilePatternTables reports the first failing pattern in a
 * fixed order. FakeRule returns fixed issues or an error and tags each message with the stage it
 * was given. RendezvousRule blocks until every rule of the round has started.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "linter/patterns.h"
#include "linter/rules.h"
#include "linter_test_util.h"
#include "types/app_error.h"

namespace planwarden::linter {
namespace {

using testing::Dump;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::MakeRule;

// A rule whose answers are fixed; it reports the policy rule's name and the
// stage so that tests see what it was given.
class FakeRule : public LinterRule {
 public:
  // Each message becomes one issue; a non-empty error makes Check also return that error.
  FakeRule(std::string name, std::string category, std::vector<std::string> messages = {},
           std::string error = "")
      : name_(std::move(name)),
        category_(std::move(category)),
        messages_(std::move(messages)),
        error_(std::move(error)) {}

  RuleCategory Category() const override { return category_; }
  CheckResult Check(const policy::Rule& rule, std::string_view stage,
                    const LinterConfig&) const override {
    CheckResult r;
    for (const std::string& m : messages_) {
      // The stage is appended in parentheses so tests can see which stage ApplyRules passed;
      // severity is always "info".
      r.issues.push_back({rule.Name, m + " (" + std::string(stage) + ")", "info", 0});
    }
    // The issues are still returned with the error; ApplyRules is expected to drop them and report
    // only the error.
    if (!error_.empty()) r.err = types::MakeError(error_);
    return r;
  }
  std::string Description() const override { return "fake"; }
  std::string Name() const override { return name_; }
  std::string Severity() const override { return "info"; }

 private:
  std::string name_, category_;
  std::vector<std::string> messages_;
  std::string error_;
};

// The default category "syntax" is gated by CheckTemplateSync.
RulePtr Fake(std::string name, std::string category = "syntax",
             std::vector<std::string> messages = {}, std::string error = "") {
  return std::make_shared<FakeRule>(std::move(name), std::move(category), std::move(messages),
                                    std::move(error));
}

// The gating tests rely on every check switch being off in this config.
LinterConfig AllOff() { return LinterConfig{}; }

TEST(RuleRegistry, RegisterRefusals) {
  auto reg = NewRuleRegistry();
  struct Case {
    const char* label;
    RulePtr rule;
    // An empty string means the rule should be accepted.
    std::string want;  // "" = accepted
  };
  // The cases share one registry, so the duplicate is refused only because the first "a" came
  // earlier, even though its category differs. Only the empty name is refused; a single blank is
  // accepted. Refusals carry category SYSTEM and no cause.
  const std::vector<Case> cases = {
      {"null rule", nullptr, "[INTERNAL] Cannot register nil rule"},
      {"empty name", Fake(""), "[INTERNAL] Rule name cannot be empty"},
      {"first of its name", Fake("a", "syntax", {"first"}), ""},
      {"duplicate name", Fake("a", "security", {"second"}),
       "[INTERNAL] Rule with name 'a' is already registered"},
      {"a single blank is a name", Fake(" "), ""},
  };
  for (const Case& c : cases) {
    auto r = reg->Register(c.rule);
    if (c.want.empty()) {
      EXPECT_TRUE(r.has_value()) << c.label;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.label;
    EXPECT_EQ(r.error().message(), c.want) << c.label;
    const auto* app = types::errorAs<types::AppError>(r.error());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->Category, "SYSTEM");
    EXPECT_FALSE(app->Cause);
  }
  // List gives registration order, and refused rules are absent.
  EXPECT_THAT(reg->List(), ElementsAre("a", " "));
  // The first "a" stayed: its issue, not the duplicate's.
  EXPECT_THAT(Dump(reg->ApplyRules(MakeRule("p", "x"), "pre_plan", DefaultLinterConfig())),
              ElementsAre("info [p] first (pre_plan)"));
}

TEST(RuleRegistry, GatingByCategory) {
  struct Case {
    const char* category;
    // nullptr means the category has no switch and always applies.
    bool LinterConfig::*flag;  // nullptr: always enabled
  };
  // Category matching is exact: "Syntax" with a capital letter, an unknown name and the empty
  // string all fall through to always applied.
  const std::vector<Case> cases = {
      {"syntax", &LinterConfig::CheckTemplateSync},
      {"complexity", &LinterConfig::CheckConditionLength},
      {"performance", &LinterConfig::CheckRegexComplexity},
      {"deprecation", &LinterConfig::CheckDeprecatedFuncs},
      {"security", &LinterConfig::CheckSecurityPatterns},
      {"best_practice", nullptr},
      {"Syntax", nullptr},
      {"unknown", nullptr},
      {"", nullptr},
  };
  // Each category is tried with only its switch on, with all switches off, and with the defaults
  // except its own switch.
  for (const Case& c : cases) {
    FakeRule rule("r", c.category);
    LinterConfig on = AllOff();
    // Sets the one field named by the member pointer.
    if (c.flag) on.*c.flag = true;
    EXPECT_TRUE(shouldApplyRule(rule, on)) << c.category;
    EXPECT_EQ(shouldApplyRule(rule, AllOff()), c.flag == nullptr) << c.category;
    // Every other switch on except this one.
    LinterConfig others = DefaultLinterConfig();
    if (c.flag) others.*c.flag = false;
    EXPECT_EQ(shouldApplyRule(rule, others), c.flag == nullptr) << c.category;
  }
}

TEST(RuleRegistry, DefaultsInCatalogueOrderAndGated) {
  auto reg = NewRuleRegistry();
  reg->RegisterDefaults();
  // RegisterDefaults adds the eleven rules in this order, which is the order of findings.
  EXPECT_THAT(reg->List(),
              ElementsAre("basic_validation", "template_syntax", "condition_length",
                          "security_patterns", "template_injection", "hardcoded_secrets",
                          "regex_complexity", "condition_complexity", "deprecated_functions",
                          "naming_convention", "description_quality"));
  // A rule that draws one finding from nearly every rule.
  policy::Rule bad =
      MakeRule("Tmp", R"({{ length (regexMatch ".*.*" .x) }} password: "p")", "", "short");
  auto names = [&](LinterConfig config) {
    std::vector<std::string> out;
    for (const Issue& i : reg->ApplyRules(bad, "pre_plan", config)) out.push_back(i.Message);
    return out;
  };
  LinterConfig all_off = AllOff();
  all_off.CheckUnusedVariables = true;  // carried along, changes nothing
  // With every switch off, only naming_convention and description_quality still report, so they
  // run without any switch.
  EXPECT_THAT(names(all_off),
              ElementsAre("Rule name 'Tmp' should follow snake_case convention (lowercase with "
                          "underscores)",
                          "Rule name contains 'tmp' which suggests it may be temporary or "
                          "non-descriptive",
                          "Description is very short. Consider adding more detail about the "
                          "rule's purpose",
                          "Description should start with a capital letter for consistency",
                          "Description should end with proper punctuation for consistency"));
  LinterConfig perf_off = DefaultLinterConfig();
  perf_off.CheckRegexComplexity = false;
  perf_off.CheckConditionLength = false;
  perf_off.MaxConditionLength = 1;  // no effect while condition_length is off
  // Switching off regex complexity and condition length together drops exactly two issues, both
  // from regex_complexity. The limit of 1 would flag the condition if condition_length still ran.
  const auto with_perf = names(DefaultLinterConfig()).size();
  const auto without = names(perf_off).size();
  EXPECT_EQ(with_perf - without, 2u);  // the two regex_complexity issues; no length issue
}

// The registered order, z_first then failing then quiet then a_last, is not alphabetical.
TEST(ApplyRules, ErrorBecomesOneIssueAndGroupsKeepRegistrationOrder) {
  auto reg = NewRuleRegistry();
  ASSERT_TRUE(reg->Register(Fake("z_first", "syntax", {"z1", "z2"})).has_value());
  ASSERT_TRUE(
      reg->Register(Fake("failing", "security", {"dropped", "dropped"}, "boom")).has_value());
  ASSERT_TRUE(reg->Register(Fake("quiet", "performance")).has_value());
  ASSERT_TRUE(reg->Register(Fake("a_last", "best_practice", {"a1"})).has_value());
  // The failing rule's two issues are dropped and replaced by one error naming the rule, and the
  // quiet rule adds nothing.
  EXPECT_THAT(Dump(reg->ApplyRules(MakeRule("pol", "x"), "post_apply", DefaultLinterConfig())),
              ElementsAre("info [pol] z1 (post_apply)", "info [pol] z2 (post_apply)",
                          "error [pol] Error running linting rule 'failing': boom",
                          "info [pol] a1 (post_apply)"));
  // With every switch off, only the best_practice rule runs, giving one issue.
  EXPECT_TRUE(reg->ApplyRules(MakeRule("pol", "x"), "pre_plan", AllOff()).size() == 1);
  // An empty registry gives no issues.
  EXPECT_TRUE(NewRuleRegistry()->ApplyRules(MakeRule("p", "x"), "pre_plan", AllOff()).empty());
}

// Each rule waits until all of them have started: the application finishes
// only if every enabled rule runs at the same time. A rule that times out
// reports an error instead of hanging the test.
class RendezvousRule : public LinterRule {
 public:
  // arrived counts the rules that have entered Check this round; expected is set by the test and
  // must equal the number of enabled rules.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    size_t arrived = 0;
    size_t expected = 0;
  };
  // The shared state is only pointed to and must outlive every call.
  RendezvousRule(std::string name, Shared* shared) : name_(std::move(name)), shared_(shared) {}
  RuleCategory Category() const override { return "best_practice"; }
  CheckResult Check(const policy::Rule& rule, std::string_view,
                    const LinterConfig&) const override {
    std::unique_lock<std::mutex> lock(shared_->mu);
    // The last rule to arrive wakes the others.
    if (++shared_->arrived == shared_->expected) shared_->cv.notify_all();
    CheckResult r;
    // If the other rules never arrive, the wait times out after 20 seconds and the rule reports an
    // error instead of blocking the test.
    if (!shared_->cv.wait_for(lock, std::chrono::seconds(20),
                              [&] { return shared_->arrived >= shared_->expected; })) {
      r.err = types::MakeError("not run concurrently");
      return r;
    }
    // The message is the lint rule's own name, so the report shows which rules ran and in what
    // order.
    r.issues.push_back({rule.Name, name_, "info", 0});
    return r;
  }
  std::string Description() const override { return "rendezvous"; }
  std::string Name() const override { return name_; }
  std::string Severity() const override { return "info"; }

 private:
  std::string name_;
  Shared* shared_;
};

// Eleven rules: if ApplyRules ran fewer than eleven at once, the waits would time out and the
// report would hold errors.
TEST(ApplyRules, AllEnabledRulesRunAtOnce) {
  constexpr size_t kRules = 11;
  RendezvousRule::Shared shared;
  shared.expected = kRules;
  auto reg = NewRuleRegistry();
  std::vector<std::string> want;
  for (size_t i = 0; i < kRules; ++i) {
    std::string name = "rule" + std::to_string(i);
    ASSERT_TRUE(reg->Register(std::make_shared<RendezvousRule>(name, &shared)).has_value());
    want.push_back("info [p] " + name);
  }
  for (int round = 0; round < 3; ++round) {
    // arrived must be reset before each round; otherwise the count from the last round already
    // meets the target and no rule waits.
    shared.arrived = 0;
    EXPECT_THAT(Dump(reg->ApplyRules(MakeRule("p", "x"), "pre_plan", AllOff())),
                ElementsAreArray(want));
  }
}

TEST(ApplyRules, SameReportFromSeveralCallersAtOnce) {
  // One shared registry is used by all callers at once.
  const RuleRegistry& reg = defaultRegistry();
  const policy::Rule rule = MakeRule(
      "Tmp-1", R"({{ regexMatch ".*.*" .a }} password: "x" {{if .b}}exec{{end}})", "", "todo");
  // The expected report comes from a single call before any threads start.
  const auto want = Dump(reg.ApplyRules(rule, "pre_plan", DefaultLinterConfig()));
  // Guards against a report too short to reveal any change in order.
  ASSERT_GT(want.size(), 10u);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (Dump(reg.ApplyRules(rule, "pre_plan", DefaultLinterConfig())) != want) ++mismatches;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(PatternTables, CompileInStartUpOrderAndReportTheFirstFailure) {
  ASSERT_TRUE(compilePatternTables(fixedPatternSources()).has_value());
  struct Case {
    const char* label;
    // Like the two fields below, set to 0 in a case means index 0 is broken, not that nothing is.
    int broken_regex_function;  // 1: break it
    int broken_sensitive;       // index or -1
    int broken_complexity;      // index or -1
    std::string want_prefix;
  };
  // Each case also breaks a table that is compiled later, and expects only the earlier one in the
  // message. The first case breaks all three tables and names the regex function. The second
  // breaks sensitive[1], named api_key, and complexity[0]. The third breaks only complexity[2],
  // named excessive_alternation.
  const std::vector<Case> cases = {
      {"regex function first", 1, 0, 0, "Failed to compile regex function pattern: "},
      {"then sensitive", 0, 1, 0, "Failed to compile sensitive pattern api_key: "},
      {"then complexity", 0, -1, 2, "Failed to compile complexity pattern excessive_alternation: "},
  };
  for (const Case& c : cases) {
    PatternSources src = fixedPatternSources();
    if (c.broken_regex_function) src.regex_function = "(";
    if (c.broken_sensitive >= 0) src.sensitive[c.broken_sensitive].pattern = "[";
    if (c.broken_complexity >= 0) src.complexity[c.broken_complexity].pattern = "*";
    auto t = compilePatternTables(src);
    ASSERT_FALSE(t.has_value()) << c.label;
    const std::string msg = t.error().message();
    EXPECT_EQ(msg.substr(0, c.want_prefix.size()), c.want_prefix) << c.label;
    // Text from the regex engine follows the prefix.
    EXPECT_GT(msg.size(), c.want_prefix.size()) << c.label;  // the engine's text follows
  }
}

}  // namespace
}  // namespace planwarden::linter

// Conditions started ahead of their turn: their time limit counts from their
// turn, their memory is bounded until then, the dropped ones stop, and on one
// CPU none runs ahead.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "evaluator/functions.h"
#include "parser/json.h"
#include "tmpl/parse.h"

namespace planwarden::evaluator {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

tmpl::TemplateSetPtr parse(std::string_view text) {
  auto s = tmpl::Parse("t", text, FunctionTable());
  EXPECT_TRUE(s.has_value()) << text;
  return *s;
}

parser::DocumentPtr emptyDoc() { return *parser::ParseJSONBytes("{}"); }

// Waits (up to a guard that only turns a hang into a failure) for `done`.
template <typename F>
bool eventually(F done) {
  const auto guard = Clock::now() + 60s;
  while (!done()) {
    if (Clock::now() > guard) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// 4 MB of output, made a statement at a time.
constexpr const char* kBigOutput = "{{ range 40000 }}{{ printf \"%0100d\" . }}{{ end }}";

TEST(ExecutionAhead, PausesAtItsBudgetAndGetsItsWholeLimitFromItsTurn) {
  auto doc = emptyDoc();
  // Its one value of 1 MB passes the budget; once it may go on, only the
  // printing of that value is left, which fits the limit on any machine.
  PendingExecution run =
      startExecution(parse("{{ printf \"%01000000d\" 7 }}"), doc->Root(), doc, 300ms, 512 << 10);
  ASSERT_TRUE(eventually([&] { return run.PausedForMemory(); }));
  // Past the limit, counted from the start; but the turn has not come.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(run.PausedForMemory());
  ExecutionOutcome out = run.Await();
  EXPECT_FALSE(out.timed_out);
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.result, std::string(999999, '0') + "7");
}

TEST(ExecutionAhead, WithinItsBudgetNeverPauses) {
  auto doc = emptyDoc();
  PendingExecution run = startExecution(parse(kBigOutput), doc->Root(), doc, 60s, 64 << 20);
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(run.PausedForMemory());
    std::this_thread::sleep_for(3ms);
  }
  ExecutionOutcome out = run.Await();
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.result.size(), 4000000u);
}

// A condition that would never end, dropped unread when an earlier rule
// fails, is stopped rather than left running.
TEST(ExecutionAhead, DroppedOnesStop) {
  auto doc = emptyDoc();
  std::weak_ptr<const parser::Document> watch = doc;
  policy::Policy p;
  p.PrePlan = {{"broken", "", "{{ end }}", "m", ""},
               {"endless", "", "{{ range 1000000000000000 }}{{ end }}", "m", ""}};
  Evaluator ev(p);
  ev.setLookAheadForTesting(2, kAheadMemoryBudget);
  Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
  EXPECT_EQ(out.err.message(), "[POLICY_PARSE] Failed to parse rule condition template");
  doc.reset();
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

// Every thread of the process on one CPU while it lives (threads started
// meanwhile inherit it); the old masks afterwards.
class OneCpu {
 public:
  OneCpu() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &saved_)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    forEachThread(one);
  }
  ~OneCpu() { forEachThread(saved_); }

 private:
  static void forEachThread(const cpu_set_t& set) {
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') sched_setaffinity(std::atoi(e->d_name), sizeof set, &set);
    }
    closedir(d);
  }
  cpu_set_t saved_;
};

// Two rules that each take about 70% of the limit pass on one CPU: neither
// shares it with the other, and each has its own limit.
TEST(LookAhead, TwoLongRulesPassOnOneCpu) {
  OneCpu pin;
  auto doc = emptyDoc();
  // How many steps of a range take 70% of the limit here, now.
  constexpr auto kLimit = 3s;
  constexpr int64_t kProbe = 2000000;
  std::vector<double> seconds;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    auto probe = executeTemplateSafely(parse("{{ range " + std::to_string(kProbe) + " }}{{ end }}"),
                                       doc->Root(), doc);
    ASSERT_FALSE(probe.err);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double limit_s = std::chrono::duration<double>(kLimit).count();
  const auto steps = static_cast<int64_t>(kProbe * 0.7 * limit_s / seconds[1]);
  const std::string slow = "{{ range " + std::to_string(steps) + " }}{{ end }}true";

  policy::Policy p;
  p.PrePlan = {{"first", "", slow, "m", ""}, {"second", "", slow, "m", ""}};
  Evaluator ev(p);
  ev.setTimeLimitForTesting(kLimit);
  Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
  EXPECT_FALSE(out.err) << out.err.message();
  EXPECT_TRUE(out.passed);
}

}  // namespace
}  // namespace planwarden::evaluator

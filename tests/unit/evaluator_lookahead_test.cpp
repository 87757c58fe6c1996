// Conditions started ahead of their turn: their time limit counts from their
// turn, their memory is bounded until then, the dropped ones stop, and on one
// CPU none runs ahead.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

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
// shares it with the other, and each has its own limit. Shared by both, the
// CPU would finish them together at about 140%, so an attempt fails when
// conditions run ahead on one CPU. The speed is measured before and after
// each attempt, and the process must have had the CPU for most of the
// attempt; an attempt counts only then, so that load from other processes can
// neither fail the test nor hide the fault.
constexpr auto kLongRuleLimit = 3s;
constexpr int64_t kProbeSteps = 5000000;

double secondsPerProbe(const parser::DocumentPtr& doc) {
  std::vector<double> seconds;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    auto probe = executeTemplateSafely(
        parse("{{ range " + std::to_string(kProbeSteps) + " }}{{ end }}"), doc->Root(), doc);
    EXPECT_FALSE(probe.err);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[1];
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

struct Attempt {
  bool conclusive = false;
  bool passed = false;
  std::string why;
};

Attempt twoLongRulesOnOneCpu() {
  auto doc = emptyDoc();
  const double before = secondsPerProbe(doc);
  const double limit_s = std::chrono::duration<double>(kLongRuleLimit).count();
  const auto steps = static_cast<int64_t>(kProbeSteps * 0.7 * limit_s / before);
  const std::string slow = "{{ range " + std::to_string(steps) + " }}{{ end }}true";

  policy::Policy p;
  p.PrePlan = {{"first", "", slow, "m", ""}, {"second", "", slow, "m", ""}};
  Evaluator ev(p);
  ev.setTimeLimitForTesting(kLongRuleLimit);
  const double cpu_start = cpuSeconds();
  const auto start = Clock::now();
  Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
  // The share of the one CPU that this process had meanwhile; whether the
  // conditions shared it among themselves or not, it is all of it unless
  // other processes took some.
  const double share =
      (cpuSeconds() - cpu_start) / std::chrono::duration<double>(Clock::now() - start).count();
  // A condition that ran out of time goes on until its template ends; let it
  // end before the speed is measured again.
  if (out.err) std::this_thread::sleep_for(kLongRuleLimit);
  const double after = secondsPerProbe(doc);
  Attempt a;
  a.conclusive = std::max(before, after) < 1.2 * std::min(before, after) && share > 0.9;
  a.passed = !out.err && out.passed;
  a.why = out.err ? out.err.message() : "a rule was violated";
  return a;
}

TEST(LookAhead, TwoLongRulesPassOnOneCpu) {
  OneCpu pin;
  for (int attempt = 0; attempt < 6; ++attempt) {
    Attempt a = twoLongRulesOnOneCpu();
    if (!a.conclusive) continue;
    EXPECT_TRUE(a.passed) << a.why;
    return;
  }
  GTEST_SKIP() << "the speed of this machine changed during every attempt";
}

}  // namespace
}  // namespace planwarden::evaluator

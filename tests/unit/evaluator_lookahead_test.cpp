// Conditions started ahead of their turn: their memory is bounded until
// then, they go on at their turn where they were, the dropped ones stop, and
// a worker that cannot start is an error. (Their verdicts, on several CPUs
// and under contention: evaluator_verdict_test.cpp.)
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "evaluator/functions.h"
#include "parser/json.h"
#include "sync/sync.h"
#include "tmpl/parse.h"
#include "types/app_error.h"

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

TEST(ExecutionAhead, PausesAtItsBudgetAndGetsAWholeLimitAtItsTurn) {
  auto doc = emptyDoc();
  // Its one value of 1 MB passes the budget. Its own limit runs out while it
  // waits, so at its turn it runs again with a whole limit, which the
  // template fits on any machine.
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

// At its turn, a run ahead goes on where it was, on a worker of normal
// priority: nothing of its output is lost or made twice.
TEST(ExecutionAhead, GoesOnWhereItWasAtItsTurn) {
  auto doc = emptyDoc();
  std::string want;
  for (int i = 0; i < 2000000; ++i) want += std::to_string(i) + ",";
  for (int attempt = 0; attempt < 20; ++attempt) {
    PendingExecution run = startExecution(parse("{{ range 2000000 }}{{ . }},{{ end }}"),
                                          doc->Root(), doc, 60s, kAheadMemoryBudget);
    std::this_thread::sleep_for(20ms);  // under way, not yet done
    ExecutionOutcome out = run.Await();
    ASSERT_FALSE(out.err) << out.err.message();
    ASSERT_EQ(out.result, want);
    if (out.handed_over) return;
  }
  GTEST_SKIP() << "the run ahead ended before its turn every time";
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Held while a rule before it runs long, a run ahead uses no CPU; let go on,
// it goes on where it was, and at its turn nothing is lost or made twice.
TEST(ExecutionAhead, HeldItWaitsAndGoesOnWhereItWas) {
  auto doc = emptyDoc();
  std::string want;
  for (int i = 0; i < 3000000; ++i) want += std::to_string(i) + ",";
  for (int attempt = 0; attempt < 20; ++attempt) {
    PendingExecution run = startExecution(parse("{{ range 3000000 }}{{ . }},{{ end }}"),
                                          doc->Root(), doc, 60s, kAheadMemoryBudget);
    std::this_thread::sleep_for(10ms);
    run.Hold();
    std::this_thread::sleep_for(50ms);  // to its next check
    const double before = cpuSeconds();
    std::this_thread::sleep_for(300ms);
    const double held = cpuSeconds() - before;
    run.Resume();
    std::this_thread::sleep_for(10ms);
    ExecutionOutcome out = run.Await();
    ASSERT_FALSE(out.err) << out.err.message();
    ASSERT_EQ(out.result, want);
    if (!out.handed_over) continue;  // it ended before it was held
    EXPECT_LT(held, 0.03) << "s of CPU while held";
    return;
  }
  GTEST_SKIP() << "the run ahead ended before it was held every time";
}

// A worker that cannot be started is an error that says so, for the rule
// whose turn it is and for one that was to run ahead.
TEST(ExecutionAhead, AWorkerThatCannotStartIsAnError) {
  auto doc = emptyDoc();
  policy::Policy p;
  p.PrePlan = {{"one", "", "true", "m", ""}, {"two", "", "true", "m", ""}};
  Evaluator ev(p);
  ev.setLookAheadForTesting(2, kAheadMemoryBudget);
  sync::RefuseWorkersForTesting(true);
  Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
  sync::RefuseWorkersForTesting(false);
  EXPECT_EQ(out.err.message(), "[INTERNAL] Failed to start a worker thread");
  const auto* app = types::errorAs<types::AppError>(out.err);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->RuleName, "one");
  EXPECT_EQ(app->Cause.message(), "cannot start a worker thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace planwarden::evaluator

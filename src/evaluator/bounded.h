// Template execution under a time limit: the execution runs on a worker
// thread of its own, and the caller waits for its result for at most the
// limit. A worker that is late is told to stop, and stops at its next check
// (a long function call ends first); what it still sends goes into a slot
// that nobody reads any more, which never blocks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "types/error.h"
#include "value/value.h"

namespace planwarden::evaluator {

inline constexpr std::chrono::nanoseconds kExecutionTimeLimit = std::chrono::seconds(30);

// Stack for each worker. Statements and expressions keep their state on
// explicit stacks in the heap, and the functions walk values and patterns
// without recursion, so an execution needs the same few tens of KB whatever
// the template and the data: the deepest measured (parentheses at the
// parser's limit, deep values, large patterns and formats) took 13 KB, and
// 42 KB with AddressSanitizer. This leaves a wide margin.
inline constexpr size_t kWorkerStackBytes = size_t{512} << 10;

// What one execution produced: its whole output, or the output so far and
// the error that ended it. `timed_out` marks the time-limit error.
struct ExecutionOutcome {
  std::string result;
  types::Error err;
  bool timed_out = false;
  bool no_worker = false;  // no thread could be started to run it
  // It ran ahead, and went on at its turn on a worker of normal priority.
  bool handed_over = false;
};

// Memory an execution started ahead of its turn may hold before it pauses
// until its turn comes.
inline constexpr size_t kAheadMemoryBudget = size_t{64} << 20;

// Work ahead runs beside the rule whose turn it is for the first tenth of
// that rule's limit only, then waits until the rule ends: CPUs that share a
// core, its caches or a power budget slow each other down whatever the
// priorities, and a rule near its limit must not lose it to work that is
// not its own. Most rules end long before; a long one then runs alone.
inline constexpr int kAheadBesideDivisor = 10;

// Called once when the rule whose turn it is has run for a tenth of its
// limit: the caller holds the work ahead.
using HoldAhead = std::function<void()>;

// An execution started on a worker, whose result has not been taken yet.
// One dropped without Await is stopped.
//
// One started ahead of its turn runs at the lowest priority, so that it only
// uses CPU time nobody else wants; its turn is Await. Its result counts only
// if it ended within `limit` of its own start: the verdict is then the one a
// run started at its turn would give, since templates have no side effects
// and depend on nothing but their data. At its turn it goes on at normal
// priority (it is handed to another worker between two statements); if it
// has not ended `limit` after its own start, it is stopped and run again
// from then with the whole limit of its own, so that a time-out is never
// decided by a run ahead.
class PendingExecution {
 public:
  PendingExecution() = default;
  PendingExecution(PendingExecution&&) noexcept = default;
  PendingExecution& operator=(PendingExecution&&) = delete;
  ~PendingExecution();

  // Its turn: the result, or the time-out error when a run started now
  // (or when the one ahead ran out of time) takes more than `limit`. Call
  // once. `hold` is called if it runs for a tenth of its limit.
  ExecutionOutcome Await(const HoldAhead& hold = nullptr);

  // Before its turn: pauses a run ahead at its next check (Hold), or lets
  // a paused one go on at the lowest priority (Resume).
  void Hold();
  void Resume();

  // Whether it waits for its turn because it passed its memory budget.
  bool PausedForMemory() const;

 private:
  friend PendingExecution startExecution(tmpl::TemplateSetPtr, value::Value,
                                         std::shared_ptr<const void>, std::chrono::nanoseconds,
                                         size_t, tmpl::FieldWatch*);

 public:
  struct Slot;  // bounded.cpp

 private:
  std::shared_ptr<Slot> slot_;  // also what a run again from the turn needs
  std::chrono::nanoseconds limit_{};
  bool awaited_ = false;
};

// Starts `set` with `data` on a worker. With an `ahead_budget` (not 0) it is
// started ahead of its turn (see above) and pauses once it holds more than
// that many bytes, until Await; without, it is started at its turn.
// `fields`, when set, hears of its field lookups (exec.h); `owner` must keep
// it alive too.
PendingExecution startExecution(tmpl::TemplateSetPtr set, value::Value data,
                                std::shared_ptr<const void> owner,
                                std::chrono::nanoseconds limit = kExecutionTimeLimit,
                                size_t ahead_budget = 0, tmpl::FieldWatch* fields = nullptr);

// Runs `set` with `data` on a worker and waits at most `limit`. `owner`
// keeps alive whatever `data` points into (the input document, the deny
// message's text), since an abandoned worker may read it after we return.
// On time-out: empty result and the error "template execution timeout after
// <limit>" (for example "... after 30s").
// `hold` as for Await.
ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit = kExecutionTimeLimit,
                                       tmpl::FieldWatch* fields = nullptr,
                                       const HoldAhead& hold = nullptr);

}  // namespace planwarden::evaluator

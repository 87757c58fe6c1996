// Template execution under a time limit: the execution runs on a worker
// thread of its own, and the caller waits for its result for at most the
// limit. A worker that is late is told to stop, and stops at its next check
// (a long function call ends first); what it still sends goes into a slot
// that nobody reads any more, which never blocks.
#pragma once

#include <chrono>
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
};

// An execution started on a worker, whose result has not been taken yet.
// One dropped without Await is stopped.
class PendingExecution {
 public:
  PendingExecution() = default;
  PendingExecution(PendingExecution&&) noexcept = default;
  PendingExecution& operator=(PendingExecution&&) = delete;
  ~PendingExecution();

  // The result, or the time-out error when the execution takes more than
  // `limit` from its start. Call once.
  ExecutionOutcome Await();

 private:
  friend PendingExecution startExecution(tmpl::TemplateSetPtr, value::Value,
                                         std::shared_ptr<const void>, std::chrono::nanoseconds,
                                         tmpl::FieldWatch*);

 public:
  struct Slot;  // bounded.cpp

 private:
  std::shared_ptr<Slot> slot_;
  std::chrono::nanoseconds limit_{};
  bool awaited_ = false;
};

// Starts `set` with `data` on a worker. `fields`, when set, hears of its
// field lookups (exec.h); `owner` must keep it alive too.
PendingExecution startExecution(tmpl::TemplateSetPtr set, value::Value data,
                                std::shared_ptr<const void> owner,
                                std::chrono::nanoseconds limit = kExecutionTimeLimit,
                                tmpl::FieldWatch* fields = nullptr);

// Runs `set` with `data` on a worker and waits at most `limit`. `owner`
// keeps alive whatever `data` points into (the input document, the deny
// message's text), since an abandoned worker may read it after we return.
// On time-out: empty result and the error "template execution timeout after
// <limit>" (for example "... after 30s").
ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit = kExecutionTimeLimit,
                                       tmpl::FieldWatch* fields = nullptr);

}  // namespace planwarden::evaluator

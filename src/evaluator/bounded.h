// Template execution under a time limit: the execution runs on a worker
// thread of its own, and the caller waits for its result for at most the
// limit. A worker that is late is abandoned, not stopped: it runs on until its
// template ends (or the process exits) and then drops its result into a slot
// that nobody reads any more, which never blocks.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tmpl/parse.h"
#include "types/error.h"
#include "value/value.h"

namespace planwarden::evaluator {

inline constexpr std::chrono::nanoseconds kExecutionTimeLimit = std::chrono::seconds(30);

// Stack for each worker: template invocations run on an explicit stack, but
// expressions recurse per parenthesis level (capped by the parser), which
// needs tens of MB under AddressSanitizer. Stacks are reserved, not touched.
inline constexpr size_t kWorkerStackBytes = size_t{256} << 20;

// What one execution produced: its whole output, or the output so far and
// the error that ended it. `timed_out` marks the time-limit error.
struct ExecutionOutcome {
  std::string result;
  types::Error err;
  bool timed_out = false;
};

// An execution started on a worker, whose result has not been taken yet.
class PendingExecution {
 public:
  // Waits for the result until `limit` after the start; the time-out error
  // if the worker is later than that. Call once.
  ExecutionOutcome Await();

 private:
  friend PendingExecution startExecution(tmpl::TemplateSetPtr, value::Value,
                                         std::shared_ptr<const void>, std::chrono::nanoseconds);
  struct Slot;
  std::shared_ptr<Slot> slot_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::nanoseconds limit_{};
};

// Starts `set` with `data` on a worker; the time limit counts from now.
PendingExecution startExecution(tmpl::TemplateSetPtr set, value::Value data,
                                std::shared_ptr<const void> owner,
                                std::chrono::nanoseconds limit = kExecutionTimeLimit);

// Runs `set` with `data` on a worker and waits at most `limit`. `owner`
// keeps alive whatever `data` points into (the input document, the deny
// message's text), since an abandoned worker may read it after we return.
// On time-out: empty result and the error "template execution timeout after
// <limit>" (for example "... after 30s").
ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit = kExecutionTimeLimit);

// The limit as a duration text: "30s", "1.5s", "250ms".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace planwarden::evaluator

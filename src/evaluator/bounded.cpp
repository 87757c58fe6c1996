#include "evaluator/bounded.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "sync/sync.h"
#include "text/duration.h"
#include "tmpl/exec.h"

namespace planwarden::evaluator {

namespace {

struct WorkerResult {
  std::string result;
  types::Error err;
};

// Runs on the worker. Everything it touches is owned by the lambda's
// captures, so it stays valid however long the worker outlives its caller.
WorkerResult runExecution(const tmpl::TemplateSet& set, value::Value data,
                          const tmpl::ExecOptions& options) {
  WorkerResult r;
  try {
    auto done = tmpl::Execute(set, data, r.result, options);
    if (!done) r.err = done.error();
  } catch (const std::exception& e) {
    r.err = types::MakeError(std::string("template execution failed: ") + e.what());
  } catch (...) {
    r.err = types::MakeError("template execution failed");
  }
  return r;
}

}  // namespace

// Pauses an execution running ahead once it holds more than its budget,
// until its turn opens the gate. Open for good afterwards.
class TurnGate final : public tmpl::MemoryWatch {
 public:
  explicit TurnGate(size_t budget) : budget_(budget) {}

  void Using(size_t bytes) override {
    if (bytes <= budget_ || open_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mu_);
    paused_ = true;
    cv_.wait(lock, [&] { return open_.load(std::memory_order_relaxed); });
    paused_ = false;
  }

  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
  }

  bool paused() const {
    std::lock_guard<std::mutex> lock(mu_);
    return paused_;
  }

 private:
  const size_t budget_;
  std::atomic<bool> open_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool paused_ = false;  // guarded by mu_
};

struct PendingExecution::Slot {
  explicit Slot(size_t budget) : gate(budget) {}
  sync::OneSlot<WorkerResult> channel;
  bool started = false;
  std::atomic<bool> stop{false};
  TurnGate gate;
};

PendingExecution startExecution(tmpl::TemplateSetPtr set, value::Value data,
                                std::shared_ptr<const void> owner, std::chrono::nanoseconds limit,
                                size_t ahead_budget, tmpl::FieldWatch* fields) {
  PendingExecution p;
  p.limit_ = limit;
  p.slot_ = std::make_shared<PendingExecution::Slot>(ahead_budget);
  auto slot = p.slot_;
  tmpl::ExecOptions options;
  options.stop = &slot->stop;
  options.fields = fields;
  if (ahead_budget != 0) options.memory = &slot->gate;
  p.slot_->started = sync::RunOnWorker(
      [set, data, owner, slot, options] { slot->channel.Send(runExecution(*set, data, options)); },
      kWorkerStackBytes);
  return p;
}

PendingExecution::~PendingExecution() {
  if (slot_ == nullptr || awaited_) return;
  // Never reached: nobody will read the result, so stop working on it.
  slot_->stop.store(true, std::memory_order_relaxed);
  slot_->gate.Open();
}

bool PendingExecution::PausedForMemory() const { return slot_->gate.paused(); }

ExecutionOutcome PendingExecution::Await() {
  awaited_ = true;
  slot_->gate.Open();
  if (!slot_->started) {
    return {"", types::MakeError("template execution failed: cannot start a worker thread"), false};
  }
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  std::optional<WorkerResult> got = slot_->channel.ReceiveUntil(deadline);
  if (!got) {
    return {"",
            types::MakeError("template execution timeout after " + text::FormatDuration(limit_)),
            true};
  }
  return {std::move(got->result), std::move(got->err), false};
}

ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit, tmpl::FieldWatch* fields) {
  return startExecution(std::move(set), data, std::move(owner), limit, 0, fields).Await();
}

}  // namespace planwarden::evaluator

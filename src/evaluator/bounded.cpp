#include "evaluator/bounded.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "sync/sync.h"
#include "text/duration.h"
#include "tmpl/exec.h"

namespace planwarden::evaluator {

namespace {

using Clock = std::chrono::steady_clock;

// What a worker reports: the execution's end, or that it paused to be handed
// to another worker.
struct Message {
  bool yielded = false;
  std::string result;
  types::Error err;
  bool interrupted = false;  // stopped from outside or at its own deadline
  Clock::time_point ended;
};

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

// One execution and what it runs with. Workers hold it through a shared_ptr,
// so it lives as long as the last of them, however long after its caller.
// The execution moves from one worker to the next only through the channel.
struct PendingExecution::Slot {
  Slot(tmpl::TemplateSetPtr s, value::Value d, std::shared_ptr<const void> o, size_t budget)
      : set(std::move(s)), data(d), owner(std::move(o)), gate(budget) {}
  const tmpl::TemplateSetPtr set;
  const value::Value data;
  const std::shared_ptr<const void> owner;  // keeps what data points into alive
  sync::OneSlot<Message> channel;
  bool started = false;
  bool ahead = false;
  int start_error = 0;  // why no worker could be started
  Clock::time_point started_at;
  std::atomic<bool> stop{false};
  std::atomic<bool> yield{false};
  TurnGate gate;
  tmpl::ExecOptions options;
  std::string out;
  std::unique_ptr<tmpl::Execution> exec;
};

namespace {

using Slot = PendingExecution::Slot;

// A worker's part: runs the execution until it ends or is to be handed on.
// An execution that ended gives its memory back before its result goes.
void runSlice(Slot& s) {
  Message m;
  try {
    if (s.exec == nullptr)
      s.exec = std::make_unique<tmpl::Execution>(*s.set, s.data, s.out, s.options);
    const tmpl::Execution::State state = s.exec->Run();
    if (state == tmpl::Execution::State::kYielded) {
      m.yielded = true;
      s.channel.Send(std::move(m));
      return;
    }
    if (state == tmpl::Execution::State::kFailed) {
      m.err = s.exec->error();
      m.interrupted = s.exec->interrupted();
    }
  } catch (const std::exception& e) {
    m.err = types::MakeError(std::string("template execution failed: ") + e.what());
  } catch (...) {
    m.err = types::MakeError("template execution failed");
  }
  s.exec.reset();
  m.result = std::move(s.out);
  m.ended = Clock::now();
  s.channel.Send(std::move(m));
}

bool startSlice(const std::shared_ptr<Slot>& slot, sync::Priority priority) {
  return sync::RunOnWorker([slot] { runSlice(*slot); }, kWorkerStackBytes, priority,
                           &slot->start_error);
}

// The waits of one turn: `hold` is called once, when a tenth of the limit
// has passed since the turn began.
class Turn {
 public:
  Turn(const HoldAhead& hold, std::chrono::nanoseconds limit)
      : hold_(hold), hold_at_(Clock::now() + limit / kAheadBesideDivisor) {}

  // The execution's end (or its yield), or nothing once `until` passes.
  std::optional<Message> Receive(Slot& s, Clock::time_point until) {
    if (hold_ && !held_) {
      std::optional<Message> m = s.channel.ReceiveUntil(std::min(hold_at_, until));
      if (m || Clock::now() >= until) return m;
      held_ = true;
      hold_();
    }
    return s.channel.ReceiveUntil(until);
  }

 private:
  const HoldAhead& hold_;
  const Clock::time_point hold_at_;
  bool held_ = false;
};

ExecutionOutcome noWorker(const Slot& s) {
  std::string why = "cannot start a worker thread";
  if (s.start_error != 0) why += std::string(": ") + std::strerror(s.start_error);
  ExecutionOutcome out{"", types::MakeError(why), false};
  out.no_worker = true;
  return out;
}

}  // namespace

PendingExecution startExecution(tmpl::TemplateSetPtr set, value::Value data,
                                std::shared_ptr<const void> owner, std::chrono::nanoseconds limit,
                                size_t ahead_budget, tmpl::FieldWatch* fields) {
  PendingExecution p;
  p.limit_ = limit;
  p.slot_ = std::make_shared<Slot>(std::move(set), data, std::move(owner), ahead_budget);
  Slot& s = *p.slot_;
  s.ahead = ahead_budget != 0;
  s.started_at = Clock::now();
  s.options.stop = &s.stop;
  s.options.fields = fields;
  if (s.ahead) {
    s.options.memory = &s.gate;
    s.options.yield = &s.yield;
    s.options.deadline = s.started_at + limit;
  }
  s.started = startSlice(p.slot_, s.ahead ? sync::Priority::kLowest : sync::Priority::kNormal);
  return p;
}

PendingExecution::~PendingExecution() {
  if (slot_ == nullptr || awaited_) return;
  // Never reached: nobody will read the result, so stop working on it.
  slot_->stop.store(true, std::memory_order_relaxed);
  slot_->gate.Open();
}

bool PendingExecution::PausedForMemory() const { return slot_->gate.paused(); }

void PendingExecution::Hold() {
  if (slot_ == nullptr || awaited_ || !slot_->ahead) return;
  slot_->yield.store(true, std::memory_order_release);
}

void PendingExecution::Resume() {
  if (slot_ == nullptr || awaited_ || !slot_->ahead || !slot_->started) return;
  Slot& s = *slot_;
  if (!s.yield.load(std::memory_order_relaxed)) return;
  // One that has not paused yet just goes on; one that pauses after all
  // waits for its turn, as though it had never been let go on.
  std::optional<Message> paused = s.channel.TakeIf([](const Message& m) { return m.yielded; });
  s.yield.store(false, std::memory_order_relaxed);
  if (paused) s.started = startSlice(slot_, sync::Priority::kLowest);
}

ExecutionOutcome PendingExecution::Await(const HoldAhead& hold) {
  awaited_ = true;
  Slot& s = *slot_;
  s.gate.Open();
  Turn turn(hold, limit_);
  if (!s.ahead) {
    if (!s.started) return noWorker(s);
    std::optional<Message> m = turn.Receive(s, Clock::now() + limit_);
    if (!m) {
      // Nobody reads it: it would only keep a CPU and its memory.
      s.stop.store(true, std::memory_order_relaxed);
      return {"",
              types::MakeError("template execution timeout after " + text::FormatDuration(limit_)),
              true};
    }
    return {std::move(m->result), std::move(m->err), false};
  }

  // Its turn: hand it to a worker of normal priority, and take what it gives
  // if it ends within the limit counted from its own start.
  const Clock::time_point until = s.started_at + limit_;
  std::optional<Message> m;
  bool handed_over = false;
  if (s.started) {
    s.yield.store(true, std::memory_order_release);
    m = turn.Receive(s, until);
    if (m && m->yielded) {
      s.yield.store(false, std::memory_order_relaxed);
      handed_over = startSlice(slot_, sync::Priority::kNormal);
      m = handed_over ? turn.Receive(s, until) : std::nullopt;
    }
  }
  if (m && !m->yielded && !m->interrupted && m->ended <= until) {
    ExecutionOutcome out{std::move(m->result), std::move(m->err), false};
    out.handed_over = handed_over;
    return out;
  }
  // It ran out of its own time (or never ran): it is judged again, from now,
  // with the whole limit, as if it had never run ahead.
  s.stop.store(true, std::memory_order_relaxed);
  return startExecution(s.set, s.data, s.owner, limit_, 0, s.options.fields).Await(hold);
}

ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit, tmpl::FieldWatch* fields,
                                       const HoldAhead& hold) {
  return startExecution(std::move(set), data, std::move(owner), limit, 0, fields).Await(hold);
}

}  // namespace planwarden::evaluator

#include "evaluator/bounded.h"

#include <cstring>
#include <exception>
#include <optional>

#include "sync/sync.h"
#include "text/duration.h"
#include "tmpl/exec.h"

namespace planwarden::evaluator {

namespace {

// What a worker reports: the execution's end.
struct Message {
  std::string result;
  types::Error err;
};

}  // namespace

// One execution and what it runs with. The worker holds it through a
// shared_ptr, so it lives as long as the worker, however long after its
// caller.
struct PendingExecution::Slot {
  Slot(tmpl::TemplateSetPtr s, value::Value d, std::shared_ptr<const void> o)
      : set(std::move(s)), data(d), owner(std::move(o)) {}
  const tmpl::TemplateSetPtr set;
  const value::Value data;
  const std::shared_ptr<const void> owner;  // keeps what data points into alive
  sync::OneSlot<Message> channel;
  bool started = false;
  int start_error = 0;  // why no worker could be started
  std::atomic<bool> stop{false};
  tmpl::ExecOptions options;
};

namespace {

using Slot = PendingExecution::Slot;

// The worker's part. An execution that ended gives its memory back before
// its result goes.
void run(Slot& s) {
  Message m;
  std::string out;
  try {
    auto exec = std::make_unique<tmpl::Execution>(*s.set, s.data, out, s.options);
    if (exec->Run() == tmpl::Execution::State::kFailed) m.err = exec->error();
  } catch (const std::exception& e) {
    m.err = types::MakeError(std::string("template execution failed: ") + e.what());
  } catch (...) {
    m.err = types::MakeError("template execution failed");
  }
  m.result = std::move(out);
  s.channel.Send(std::move(m));
}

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
                                tmpl::FieldWatch* fields) {
  PendingExecution p;
  p.limit_ = limit;
  p.slot_ = std::make_shared<Slot>(std::move(set), data, std::move(owner));
  Slot& s = *p.slot_;
  s.options.stop = &s.stop;
  s.options.fields = fields;
  std::shared_ptr<Slot> slot = p.slot_;
  s.started = sync::RunOnWorker([slot] { run(*slot); }, kWorkerStackBytes,
                                sync::Priority::kNormal, &s.start_error);
  return p;
}

PendingExecution::~PendingExecution() {
  if (slot_ == nullptr || awaited_) return;
  // Never awaited: nobody will read the result, so stop working on it.
  slot_->stop.store(true, std::memory_order_relaxed);
}

ExecutionOutcome PendingExecution::Await() {
  awaited_ = true;
  Slot& s = *slot_;
  if (!s.started) return noWorker(s);
  std::optional<Message> m = s.channel.ReceiveUntil(std::chrono::steady_clock::now() + limit_);
  if (!m) {
    // Nobody reads it: it would only keep a CPU and its memory.
    s.stop.store(true, std::memory_order_relaxed);
    return {"",
            types::MakeError("template execution timeout after " + text::FormatDuration(limit_)),
            true};
  }
  return {std::move(m->result), std::move(m->err), false};
}

ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit, tmpl::FieldWatch* fields) {
  return startExecution(std::move(set), data, std::move(owner), limit, fields).Await();
}

}  // namespace planwarden::evaluator

#include "evaluator/bounded.h"

#include <exception>

#include "sync/sync.h"
#include "text/number.h"
#include "tmpl/exec.h"

namespace planwarden::evaluator {

namespace {

struct WorkerResult {
  std::string result;
  types::Error err;
};

// Runs on the worker. Everything it touches is owned by the lambda's
// captures, so it stays valid however long the worker outlives its caller.
WorkerResult runExecution(const tmpl::TemplateSet& set, value::Value data) {
  WorkerResult r;
  try {
    auto done = tmpl::Execute(set, data, r.result);
    if (!done) r.err = done.error();
  } catch (const std::exception& e) {
    r.err = types::MakeError(std::string("template execution failed: ") + e.what());
  } catch (...) {
    r.err = types::MakeError("template execution failed");
  }
  return r;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  auto scaled = [&](double unit, const char* suffix) {
    return text::FormatNumberPlain(static_cast<double>(ns) / unit) + suffix;
  };
  const int64_t abs_ns = ns < 0 ? -ns : ns;
  if (abs_ns < 1000) return std::to_string(ns) + "ns";
  if (abs_ns < 1000000) return scaled(1e3, "\xC2\xB5s");
  if (abs_ns < 1000000000) return scaled(1e6, "ms");
  // Whole minutes and hours print as "1m0s", "1h0m0s".
  const int64_t total_s = abs_ns / 1000000000;
  const double frac_s = static_cast<double>(abs_ns % 1000000000) / 1e9;
  const int64_t h = total_s / 3600, m = (total_s / 60) % 60;
  std::string out = ns < 0 ? "-" : "";
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += text::FormatNumberPlain(static_cast<double>(total_s % 60) + frac_s) + "s";
  return out;
}

struct PendingExecution::Slot {
  sync::OneSlot<WorkerResult> channel;
  bool started = false;
};

PendingExecution startExecution(tmpl::TemplateSetPtr set, value::Value data,
                                std::shared_ptr<const void> owner,
                                std::chrono::nanoseconds limit) {
  PendingExecution p;
  p.deadline_ = std::chrono::steady_clock::now() + limit;
  p.limit_ = limit;
  p.slot_ = std::make_shared<PendingExecution::Slot>();
  auto slot = p.slot_;
  p.slot_->started = sync::RunOnWorker(
      [set, data, owner, slot] { slot->channel.Send(runExecution(*set, data)); },
      kWorkerStackBytes);
  return p;
}

ExecutionOutcome PendingExecution::Await() {
  if (!slot_->started) {
    return {"", types::MakeError("template execution failed: cannot start a worker thread"),
            false};
  }
  std::optional<WorkerResult> got = slot_->channel.ReceiveUntil(deadline_);
  if (!got) {
    return {"", types::MakeError("template execution timeout after " + FormatDuration(limit_)),
            true};
  }
  return {std::move(got->result), std::move(got->err), false};
}

ExecutionOutcome executeTemplateSafely(tmpl::TemplateSetPtr set, value::Value data,
                                       std::shared_ptr<const void> owner,
                                       std::chrono::nanoseconds limit) {
  return startExecution(std::move(set), data, std::move(owner), limit).Await();
}

}  // namespace planwarden::evaluator

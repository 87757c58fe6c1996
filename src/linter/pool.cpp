#include "linter/pool.h"

namespace planwarden::linter {

namespace {
// Checks parse templates; give them room beyond the usual default.
constexpr size_t kWorkerStack = 16u << 20;
}  // namespace

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  for (auto& w : workers_) w->cv.notify_one();
  for (auto& w : workers_) w->thread.Join();
}

TaskPool::Worker* TaskPool::idleWorker() {
  if (!idle_.empty()) {
    Worker* w = idle_.back();
    idle_.pop_back();
    return w;
  }
  auto w = std::make_unique<Worker>();
  Worker* raw = w.get();
  workers_.push_back(std::move(w));
  if (!raw->thread.Start([this, raw] { workerLoop(raw); }, kWorkerStack)) {
    workers_.pop_back();
    return nullptr;
  }
  return raw;
}

void TaskPool::Start(std::vector<std::function<void()>> tasks) {
  std::vector<Worker*> woken;
  woken.reserve(tasks.size());
  bool run_inline = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& t : tasks) {
      Worker* w = idleWorker();
      if (w == nullptr) {
        overflow_.push_back(std::move(t));
        continue;
      }
      w->task = std::move(t);
      woken.push_back(w);
    }
    run_inline = workers_.empty();
  }
  for (Worker* w : woken) w->cv.notify_one();
  if (!run_inline) return;
  for (;;) {
    std::function<void()> t;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (overflow_.empty()) return;
      t = std::move(overflow_.front());
      overflow_.pop_front();
    }
    t();
  }
}

void TaskPool::workerLoop(Worker* self) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    self->cv.wait(lock, [&] { return stop_ || self->task != nullptr; });
    if (self->task == nullptr) return;  // stopping
    std::function<void()> task = std::move(self->task);
    self->task = nullptr;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    if (!overflow_.empty()) {
      self->task = std::move(overflow_.front());
      overflow_.pop_front();
      continue;
    }
    idle_.push_back(self);
  }
}

size_t TaskPool::workers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return workers_.size();
}

TaskPool& lintPool() {
  static TaskPool pool;
  return pool;
}

}  // namespace planwarden::linter

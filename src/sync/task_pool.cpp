/*
 * Runs batches of indexed tasks on the calling thread and a growing set of workers, all under mu_.
 * Run queues its Batch in open_ and claims only its own indices; woken workers claim from the
 * front of open_ until it is empty, then park in idle_. Before running each claimed task, a
 * claimer wakes one more worker if tasks remain unclaimed and no woken worker is still pending.
 */
#include "sync/task_pool.h"

#include <algorithm>

namespace planwarden::sync {

struct TaskPool::Batch {
  const Task* task;
  size_t n;
  size_t next = 0;  // first unclaimed index
  size_t done = 0;
  std::condition_variable all_done;
};

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  for (auto& w : workers_) w->cv.notify_one();
  for (auto& w : workers_) w->thread.Join();
}

bool TaskPool::claimFrom(const std::shared_ptr<Batch>& b, size_t& index) {
  if (b->next == b->n) return false;
  index = b->next++;
  // A batch leaves open_ once its last index is claimed (n = 3: after index 2), so every batch
  // still there has work.
  if (b->next == b->n) std::erase(open_, b);
  return true;
}

TaskPool::Claim TaskPool::claimAny() {
  Claim c;
  while (!open_.empty()) {
    std::shared_ptr<Batch> b = open_.front();
    if (claimFrom(b, c.index)) {
      c.batch = std::move(b);
      return c;
    }
  }
  return c;
}

void TaskPool::keepClaimersAwake() {
  if (open_.empty() || pending_ > 0) return;
  Worker* w = nullptr;
  if (!idle_.empty()) {
    w = idle_.back();
    idle_.pop_back();
  } else {
    auto fresh = std::make_unique<Worker>();
    w = fresh.get();
    // Should the thread not start, nothing is woken and the remaining tasks fall to threads
    // already claiming.
    if (!w->thread.Start([this, w] { workerLoop(w); }, stack_bytes_)) return;
    workers_.push_back(std::move(fresh));
  }
  w->woken = true;
  ++pending_;
  w->cv.notify_one();
}

void TaskPool::finish(const Claim& c, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  (*c.batch->task)(c.index);
  lock.lock();
  if (++c.batch->done == c.batch->n) c.batch->all_done.notify_all();
}

void TaskPool::Run(size_t n, const Task& task) {
  if (n == 0) return;
  auto b = std::make_shared<Batch>();
  // The pointer is used only until done reaches n, which Run waits for below.
  b->task = &task;
  b->n = n;
  std::unique_lock<std::mutex> lock(mu_);
  open_.push_back(b);
  Claim c{b, 0};
  while (claimFrom(b, c.index)) {
    keepClaimersAwake();
    finish(c, lock);
  }
  b->all_done.wait(lock, [&] { return b->done == b->n; });
}

void TaskPool::workerLoop(Worker* self) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    self->cv.wait(lock, [&] { return stop_ || self->woken; });
    if (!self->woken) return;  // stopping
    self->woken = false;
    --pending_;
    for (Claim c = claimAny(); c.batch != nullptr; c = claimAny()) {
      keepClaimersAwake();
      finish(c, lock);
    }
    idle_.push_back(self);
  }
}

size_t TaskPool::workers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return workers_.size();
}

}  // namespace planwarden::sync

// A small pool of persistent worker threads that run batches of tasks.
//
// Run(n, task) runs task(0) ... task(n - 1) so that all of them can run at
// the same time, and returns when every one has ended. The calling thread
// takes part: it claims tasks of its batch like any worker. Whenever a
// thread claims a task while others are still unclaimed and no woken
// thread is on its way to claim them, it first wakes one more worker (the
// pool grows as needed). So an unclaimed task never waits for a running
// one to end, yet a batch of quick tasks costs one wake-up instead of one
// per task: waking a thread on another processor is what a run of quick
// tasks (a lint run's checks) would otherwise spend most of its time on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sync/sync.h"

namespace planwarden::sync {

class TaskPool {
 public:
  using Task = std::function<void(size_t index)>;

  // Every worker's stack holds stack_bytes.
  explicit TaskPool(size_t stack_bytes) : stack_bytes_(stack_bytes) {}
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();  // ends and joins the workers; no batch may be running

  // task must not throw. Several threads may call Run at once. Should a
  // worker fail to start, the tasks still all run, fewer at a time.
  void Run(size_t n, const Task& task);

  size_t workers() const;

 private:
  struct Batch;
  struct Worker {
    std::condition_variable cv;
    bool woken = false;
    Thread thread;
  };
  struct Claim {
    std::shared_ptr<Batch> batch;
    size_t index = 0;
  };

  Claim claimAny();                                                // requires mu_
  bool claimFrom(const std::shared_ptr<Batch>& b, size_t& index);  // requires mu_
  void keepClaimersAwake();                                        // requires mu_
  void finish(const Claim& c, std::unique_lock<std::mutex>& lock);
  void workerLoop(Worker* self);

  const size_t stack_bytes_;
  mutable std::mutex mu_;
  std::deque<std::shared_ptr<Batch>> open_;  // batches with unclaimed tasks
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  size_t pending_ = 0;  // workers woken that have not yet taken the lock
  bool stop_ = false;
};

}  // namespace planwarden::sync

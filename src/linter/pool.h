// A small pool of persistent worker threads for the lint application. A
// batch of n tasks always finds n workers free to run it (the pool grows to
// the largest demand it has seen), so every task of a batch can run at the
// same time, and each task wakes exactly the worker it was handed to.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sync/sync.h"

namespace planwarden::linter {

class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();  // ends and joins the workers; no batch may be running

  // Hands every task to a free worker. Tasks must not throw. Should a worker
  // fail to start, its tasks wait for the next free worker; with no worker
  // at all the caller runs them itself, one by one.
  void Start(std::vector<std::function<void()>> tasks);

  size_t workers() const;

 private:
  struct Worker {
    std::condition_variable cv;
    std::function<void()> task;  // empty while idle
    sync::Thread thread;
  };

  void workerLoop(Worker* self);
  Worker* idleWorker();  // requires mu_; nullptr when none can be started

  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  std::deque<std::function<void()>> overflow_;  // tasks no worker could take
  bool stop_ = false;
};

// The process-wide pool used by RuleRegistry::applyRulesConcurrently.
TaskPool& lintPool();

}  // namespace planwarden::linter

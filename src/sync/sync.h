// Threads with large stacks, a one-slot channel and deadlines: the pieces the
// bounded template execution is built from (task_pool.h: the pool of workers
// the lint application runs on).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace planwarden::sync {

// The scheduling priority of a worker. kLowest is the lowest the system has
// for threads (SCHED_IDLE on Linux): such a worker runs only on CPU time that
// nothing else of normal priority, in this process or another, wants. A
// thread cannot be raised again without privileges, so workers of the two
// priorities are kept apart.
enum class Priority { kNormal, kLowest };

// Runs fn on a detached worker whose stack holds stack_bytes: one left idle
// by an earlier call when there is such a worker, else a new thread. A worker
// whose task is done waits for the next one (a few are kept), so a long run
// of short tasks does not pay for a thread and a fresh stack each. A task
// that never ends keeps its worker; later calls simply get another. Returns
// false when no thread could be started (and the system's error number in
// *error, when given). fn must not throw.
bool RunOnWorker(std::function<void()> fn, size_t stack_bytes,
                 Priority priority = Priority::kNormal, int* error = nullptr);
// How many workers wait for a task now.
size_t IdleWorkers();

// The priority the calling thread runs at, as far as the system tells.
Priority CurrentPriority();

// For tests: while set, RunOnWorker fails as when the system refuses a new
// thread (EAGAIN), idle workers or not.
void RefuseWorkersForTesting(bool refuse);

// Starts fn on a new joinable thread with the given stack; Join waits for it.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& o) noexcept : handle_(o.handle_), started_(o.started_) { o.started_ = false; }
  Thread& operator=(Thread&&) = delete;
  ~Thread();  // joins if still running
  bool Start(std::function<void()> fn, size_t stack_bytes);
  void Join();

 private:
  unsigned long handle_ = 0;  // pthread_t
  bool started_ = false;
};

// A channel with room for one value: one sender, one receiver. Send never
// blocks. Hold it through a shared_ptr so that a sender the receiver gave up
// on can still deliver into it safely.
template <typename T>
class OneSlot {
 public:
  void Send(T v) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (value_.has_value()) return;  // the slot is taken: the value is dropped
      value_.emplace(std::move(v));
    }
    cv_.notify_one();
  }

  // The value, or nothing when the deadline passes first.
  std::optional<T> ReceiveUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_until(lock, deadline, [&] { return value_.has_value(); });
    if (!value_.has_value()) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

  // The value, now, if there is one and `wanted` accepts it.
  template <typename F>
  std::optional<T> TakeIf(F wanted) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!value_.has_value() || !wanted(*value_)) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

  T Receive() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return value_.has_value(); });
    T out = std::move(*value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

}  // namespace planwarden::sync

/*
 * Starts threads with a chosen stack size, and keeps finished detached workers to run later tasks.
 * RunOnWorker gives a task to the most recently idle worker whose stack is large enough and whose
 * priority matches; otherwise it spawns a detached thread running workerLoop. After each task the
 * worker goes back on the idle list, unless that list already holds kMaxIdleWorkers, in which case
 * it deletes itself and its thread ends. One pool mutex guards the idle list and each worker's
 * task and flag. Thread wraps a joinable pthread and joins it when destroyed.
 */
#include "sync/sync.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace planwarden::sync {

namespace {

// Takes ownership of the function Spawn put on the heap, so it is freed when the thread body
// returns.
void* Trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

// Once set, RunOnWorker fails with EAGAIN before it looks at the pool; Thread::Start is not
// affected.
std::atomic<bool> refuse_threads{false};

// 0, or the system's error number.
int Spawn(std::function<void()>& fn, size_t stack_bytes, bool detached, pthread_t* out) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return rc;
  pthread_attr_setstacksize(&attr, stack_bytes);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The function goes to the heap because the thread outlives this frame. On failure it is moved
  // back into fn, so the caller still holds it.
  auto* heap_fn = new std::function<void()>(std::move(fn));
  pthread_t t;
  int rc = pthread_create(&t, &attr, Trampoline, heap_fn);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fn = std::move(*heap_fn);
    delete heap_fn;
    return rc;
  }
  if (out != nullptr) *out = t;
  return 0;
}

// Workers waiting for a task. The pool is never destroyed: idle workers
// wait on it until the process ends.
struct Worker {
  Worker(size_t stack, Priority p) : stack_bytes(stack), priority(p) {}
  const size_t stack_bytes;
  const Priority priority;
  std::condition_variable cv;
  std::function<void()> task;  // guarded by Pool::mu
  bool has_task = false;       // guarded by Pool::mu
};

struct Pool {
  std::mutex mu;
  std::vector<Worker*> idle;  // most recently idle last
};

constexpr size_t kMaxIdleWorkers = 8;

Pool& pool() {
  // The pool is allocated and never freed, so no static destructor can destroy it while detached
  // workers still lock its mutex.
  static Pool* p = new Pool;
  return *p;
}

// Lowers the calling thread for good. SCHED_IDLE where the system has it,
// else the weakest nice value.
void lowerThisThread() {
  // SCHED_IDLE requires a priority of 0, hence the zeroed param. If it is refused, nice 19 is
  // applied to this thread's id.
  sched_param param{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

void workerLoop(Worker* w) {
  // The worker is lowered once, at its start. That holds for every task it runs, because reuse
  // demands an exact priority match.
  if (w->priority == Priority::kLowest) lowerThisThread();
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mu);
  for (;;) {
    // The predicate covers spurious wakeups, and a new worker whose task was set before its thread
    // started.
    w->cv.wait(lock, [w] { return w->has_task; });
    std::function<void()> task = std::move(w->task);
    w->task = nullptr;
    w->has_task = false;
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the worker is offered again
    lock.lock();
    // The worker leaves with the lock held and is on no list, so nothing else can reach it when it
    // deletes itself.
    if (p.idle.size() >= kMaxIdleWorkers) break;
    p.idle.push_back(w);
  }
  lock.unlock();
  delete w;
}

}  // namespace

bool RunOnWorker(std::function<void()> fn, size_t stack_bytes, Priority priority, int* error) {
  if (refuse_threads.load(std::memory_order_relaxed)) {
    if (error != nullptr) *error = EAGAIN;
    return false;
  }
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.mu);
    // Scanning from the back reuses the most recently idle worker first. A bigger stack than asked
    // for is acceptable; a different priority is not.
    for (size_t i = p.idle.size(); i-- > 0;) {
      Worker* w = p.idle[i];
      if (w->stack_bytes < stack_bytes || w->priority != priority) continue;
      p.idle.erase(p.idle.begin() + static_cast<std::ptrdiff_t>(i));
      w->task = std::move(fn);
      w->has_task = true;
      // Under the lock: the worker cannot finish and go away before this.
      w->cv.notify_one();
      return true;
    }
  }
  auto* w = new Worker(stack_bytes, priority);
  w->task = std::move(fn);
  w->has_task = true;
  std::function<void()> loop = [w] { workerLoop(w); };
  // If the spawn fails, the task is destroyed with w, and fn is not run.
  if (int rc = Spawn(loop, stack_bytes, true, nullptr); rc != 0) {
    delete w;
    if (error != nullptr) *error = rc;
    return false;
  }
  return true;
}

size_t IdleWorkers() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mu);
  return p.idle.size();
}

Priority CurrentPriority() {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_IDLE) {
    return Priority::kLowest;
  }
  // errno is cleared because getpriority can legitimately return -1.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 && nice >= 19 ? Priority::kLowest : Priority::kNormal;
}

void RefuseWorkersForTesting(bool refuse) {
  refuse_threads.store(refuse, std::memory_order_relaxed);
}

bool Thread::Start(std::function<void()> fn, size_t stack_bytes) {
  pthread_t t;
  if (Spawn(fn, stack_bytes, false, &t) != 0) return false;
  handle_ = static_cast<unsigned long>(t);
  started_ = true;
  return true;
}

// Does nothing unless the thread was started and has not yet been joined, so the destructor blocks
// until the thread ends.
void Thread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

Thread::~Thread() { Join(); }

}  // namespace planwarden::sync

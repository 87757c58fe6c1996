// TaskPool: a batch's tasks all run, at the same time, with the caller taking
// part; batches from several callers at once; idle workers taken again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sync/task_pool.h"

namespace planwarden::sync {
namespace {

using namespace std::chrono_literals;

constexpr size_t kStack = 256u << 10;

// Every task of the batch waits until all have started: the batch ends only
// when no task waits for another to end first.
TEST(TaskPool, TasksOfABatchRunAtTheSameTimeOnTheCallerAndWorkers) {
  TaskPool pool(kStack);
  constexpr size_t n = 4;
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::thread::id> threads;
  std::vector<int> runs(n, 0);
  bool all_started = true;
  pool.Run(n, [&](size_t i) {
    std::unique_lock<std::mutex> lock(mu);
    ++runs[i];
    threads.insert(std::this_thread::get_id());
    cv.notify_all();
    if (!cv.wait_for(lock, 30s, [&] { return threads.size() == n; })) all_started = false;
  });
  EXPECT_TRUE(all_started);
  EXPECT_EQ(runs, std::vector<int>(n, 1));
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
  EXPECT_EQ(pool.workers(), n - 1);
  pool.Run(0, [&](size_t) { all_started = false; });
  EXPECT_TRUE(all_started);
}

TEST(TaskPool, CallersAtOnceEachGetTheirWholeBatch) {
  TaskPool pool(kStack);
  constexpr int callers = 3, batches = 50;
  constexpr size_t n = 5;
  std::atomic<int> short_batches{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&] {
      for (int b = 0; b < batches; ++b) {
        std::vector<std::atomic<int>> ran(n);
        pool.Run(n, [&](size_t i) { ran[i].fetch_add(1); });
        for (const auto& r : ran) {
          if (r.load() != 1) ++short_batches;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(short_batches.load(), 0);
}

// A batch of two wakes one worker; once it is idle again the next batch
// takes it instead of starting another.
TEST(TaskPool, IdleWorkersAreTakenAgain) {
  TaskPool pool(kStack);
  std::atomic<int> ran{0};
  for (int b = 0; b < 100; ++b) pool.Run(2, [&](size_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 200);
  EXPECT_EQ(pool.workers(), 1u);
}

}  // namespace
}  // namespace planwarden::sync

#include "sync/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

namespace planwarden::sync {
namespace {

using namespace std::chrono_literals;

int Deep(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  return n == 0 ? pad[0] : Deep(n - 1) + 1;
}

TEST(Sync, LargeStackThreadRunsDeepRecursion) {
  auto slot = std::make_shared<OneSlot<int>>();
  ASSERT_TRUE(RunOnWorker([slot] { slot->Send(Deep(100000)); }, size_t{512} << 20));
  EXPECT_EQ(slot->Receive(), 100000);
}

TEST(Sync, ReceiveTimesOutAndLateSendDoesNotBlock) {
  auto slot = std::make_shared<OneSlot<int>>();
  std::atomic<bool> sent{false};
  Thread t;
  ASSERT_TRUE(t.Start(
      [slot, &sent] {
        std::this_thread::sleep_for(50ms);
        slot->Send(7);
        slot->Send(8);  // the slot is full: dropped, no blocking
        sent = true;
      },
      1 << 20));
  auto got = slot->ReceiveUntil(std::chrono::steady_clock::now() + 1ms);
  EXPECT_FALSE(got.has_value());
  t.Join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(slot->ReceiveUntil(std::chrono::steady_clock::now()), 7);
}

// Idle workers are reused, a busy one is never handed a second task, and a
// worker whose stack is too small for the request is passed over.
TEST(Sync, WorkersAreReusedButNeverShared) {
  auto run = [](size_t stack, std::function<int()> fn) {
    auto slot = std::make_shared<OneSlot<std::pair<std::thread::id, int>>>();
    EXPECT_TRUE(RunOnWorker([slot, fn] { slot->Send({std::this_thread::get_id(), fn()}); }, stack));
    return slot->Receive();
  };
  const auto first = run(1 << 20, [] { return 1; });
  // The worker offers itself again only after its task has delivered.
  for (int i = 0; i < 10000 && IdleWorkers() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(IdleWorkers(), 1u);
  EXPECT_EQ(run(1 << 20, [] { return 2; }), std::make_pair(first.first, 2));

  // A task that does not end keeps its worker; the next task gets another.
  auto release = std::make_shared<OneSlot<int>>();
  auto held = std::make_shared<OneSlot<std::thread::id>>();
  ASSERT_TRUE(RunOnWorker(
      [release, held] {
        held->Send(std::this_thread::get_id());
        release->Receive();
      },
      1 << 20));
  const std::thread::id busy = held->Receive();
  const auto other = run(1 << 20, [] { return 3; });
  EXPECT_NE(other.first, busy);
  EXPECT_EQ(other.second, 3);
  release->Send(0);

  // Deep recursion needs the large stack it asked for, not an idle small one.
  EXPECT_EQ(run(size_t{512} << 20, [] { return Deep(100000); }).second, 100000);
}

// Workers of the lowest priority run their tasks there and are never handed
// a task of normal priority, nor the other way round: a thread lowered once
// cannot be raised again.
TEST(Sync, WorkersKeepTheirPriority) {
  auto priorityOf = [](Priority p) {
    auto slot = std::make_shared<OneSlot<std::pair<std::thread::id, Priority>>>();
    EXPECT_TRUE(RunOnWorker(
        [slot] {
          slot->Send({std::this_thread::get_id(), CurrentPriority()});
        },
        1 << 20, p));
    return slot->Receive();
  };
  const auto low = priorityOf(Priority::kLowest);
  EXPECT_EQ(low.second, Priority::kLowest);
  for (int i = 0; i < 10; ++i) {
    const auto normal = priorityOf(Priority::kNormal);
    EXPECT_EQ(normal.second, Priority::kNormal);
    EXPECT_NE(normal.first, low.first);
    EXPECT_EQ(priorityOf(Priority::kLowest).second, Priority::kLowest);
  }
}

TEST(Sync, RefusedWorkerSaysWhy) {
  RefuseWorkersForTesting(true);
  int error = 0;
  const bool started = RunOnWorker([] {}, 1 << 20, Priority::kNormal, &error);
  RefuseWorkersForTesting(false);
  EXPECT_FALSE(started);
  EXPECT_EQ(error, EAGAIN);
}

}  // namespace
}  // namespace planwarden::sync

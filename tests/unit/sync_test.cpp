#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sync/sync.h"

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
  ASSERT_TRUE(StartDetached([slot] { slot->Send(Deep(100000)); }, size_t{512} << 20));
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

}  // namespace
}  // namespace planwarden::sync

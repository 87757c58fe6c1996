#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/pattern_cache.h"

namespace planwarden::evaluator {
namespace {

TEST(PatternCache, ValidPatternsAreCompiledOnce) {
  const uint64_t before = patternCompileCount();
  auto first = getCompiledRegex("cache-once-[a-z]+");
  auto second = getCompiledRegex("cache-once-[a-z]+");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(patternCompileCount() - before, 1u);
  EXPECT_TRUE((*second)->Search("x cache-once-abc"));
  // Texts are keys byte for byte, even when they mean the same.
  auto other = getCompiledRegex("(?:cache-once-[a-z]+)");
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), first->get());
}

TEST(PatternCache, InvalidPatternsAreNeverStored) {
  const uint64_t before = patternCompileCount();
  auto bad = getCompiledRegex("cache-bad-(");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message().empty());
  EXPECT_FALSE(getCompiledRegex("cache-bad-("));
  EXPECT_EQ(patternCompileCount() - before, 2u);
}

std::latch* g_all_missed = nullptr;

TEST(PatternCache, ConcurrentMissesCompileOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  // Every thread waits after its miss until all have missed: they then race
  // for the writer lock with the pattern still absent.
  setPatternMissHookForTesting([] { g_all_missed->arrive_and_wait(); });
  const uint64_t before = patternCompileCount();
  for (int round = 0; round < kRounds; ++round) {
    const std::string pattern = "cache-race-" + std::to_string(round) + "-[a-z]+";
    std::latch all_missed(kThreads);
    g_all_missed = &all_missed;
    std::vector<const regex::Regex*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto r = getCompiledRegex(pattern);
        if (r) got[t] = r->get();
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_NE(got[t], nullptr);
      EXPECT_EQ(got[t], got[0]) << "round " << round;
    }
  }
  setPatternMissHookForTesting(nullptr);
  EXPECT_EQ(patternCompileCount() - before, uint64_t{kRounds});
}

}  // namespace
}  // namespace planwarden::evaluator

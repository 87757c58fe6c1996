#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/pattern_cache.h"

namespace planwarden::evaluator {
namespace {

// Two calls for one valid pattern: whether they gave the very same compiled
// pattern (kept) or two (compiled per call), and how many compilations ran.
struct TwoCalls {
  std::shared_ptr<const regex::Regex> first, second;
  bool kept;
  uint64_t compiles;
};
TwoCalls callTwice(std::string_view pattern) {
  const uint64_t before = patternCompileCount();
  auto first = getCompiledRegex(pattern);
  auto second = getCompiledRegex(pattern);
  EXPECT_TRUE(first && second) << pattern;
  if (!first || !second) return {nullptr, nullptr, false, 0};
  return {*first, *second, first->get() == second->get(), patternCompileCount() - before};
}

TEST(PatternCache, ValidPatternsAreCompiledOnce) {
  TwoCalls once = callTwice("cache-once-[a-z]+");
  EXPECT_TRUE(once.kept);
  EXPECT_EQ(once.compiles, 1u);
  EXPECT_TRUE(once.second->Search("x cache-once-abc"));
  // Texts are keys byte for byte, even when they mean the same.
  auto other = getCompiledRegex("(?:cache-once-[a-z]+)");
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), once.first.get());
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
  // to compile it with the pattern still absent.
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

// Past the budget a pattern is compiled at each call and not kept, with the
// same results; under it, it is kept again.
TEST(PatternCache, PastTheBudgetPatternsAreCompiledPerCall) {
  ASSERT_TRUE(getCompiledRegex("budget-kept-[a-z]+"));
  const uint64_t held = patternCacheHeldBytes();
  ASSERT_GT(held, 0u);
  setPatternBudgetForTesting(held);
  TwoCalls past = callTwice("budget-(x|y)+");
  EXPECT_FALSE(past.kept);
  EXPECT_EQ(past.compiles, 2u);
  EXPECT_EQ(patternCacheHeldBytes(), held);
  TwoCalls before = callTwice("budget-kept-[a-z]+");  // kept earlier: still found
  EXPECT_TRUE(before.kept);
  EXPECT_EQ(before.compiles, 0u);

  setPatternBudgetForTesting(0);
  TwoCalls under = callTwice("budget-(x|y)+");
  EXPECT_TRUE(under.kept);
  EXPECT_EQ(under.compiles, 1u);
  for (const auto* re : {past.first.get(), past.second.get(), under.first.get()}) {
    EXPECT_EQ(re->ReplaceAll("a budget-xyx b", "[$1]"), "a [x] b");
    EXPECT_FALSE(re->Search("budget-z"));
  }
}

// What a kept pattern's automata grow to counts against the budget: the
// texts it searched, and once an automaton fills the engine's memory for it,
// all the engine allows a pattern. Room then runs out for patterns that come
// after.
TEST(PatternCache, AutomataGrowthCountsAgainstTheBudget) {
  auto grower = getCompiledRegex("a[ab]{20}c");
  ASSERT_TRUE(grower);
  const uint64_t start = patternCacheHeldBytes();
  setPatternBudgetForTesting(start + regex::Regex::kEngineMemory / 2);
  EXPECT_TRUE(callTwice("growth-before-[0-9]").kept);

  const uint64_t kept = patternCacheHeldBytes();
  EXPECT_FALSE((*grower)->Search(std::string(1000, 'a')));
  const uint64_t quiet = patternCacheHeldBytes() - kept;
  EXPECT_GT(quiet, 1000u);
  EXPECT_LE(quiet, regex::Regex::kQuietGrowth);

  std::string noise;  // random enough to fill the automaton
  uint64_t x = 88172645463325252u;
  for (int i = 0; i < (256 << 10); ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    noise.push_back("ab"[x & 1]);
  }
  EXPECT_FALSE((*grower)->Search(noise));
  const uint64_t full = patternCacheHeldBytes();
  EXPECT_GE(full - kept, regex::Regex::kEngineMemory);
  EXPECT_FALSE((*grower)->Search(noise.substr(0, 1000)));
  EXPECT_EQ(patternCacheHeldBytes(), full) << "counted past what the engine allows";

  TwoCalls late = callTwice("growth-after-[0-9]");
  EXPECT_FALSE(late.kept) << "kept although the budget is spent";
  EXPECT_EQ(late.compiles, 2u);
  setPatternBudgetForTesting(0);
}

// Many threads asking for overlapping sets of patterns, valid and not, while
// the table grows under them: each valid text is compiled once and every
// thread gets the same pattern for it; each invalid call compiles again.
TEST(PatternCache, ConcurrentLookUpsWhileTheTableGrows) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 6000;
  const uint64_t before = patternCompileCount();
  std::vector<std::vector<const regex::Regex*>> got(kThreads,
                                                    std::vector<const regex::Regex*>(kTexts));
  std::atomic<int> invalid_calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kTexts; ++k) {
        const int i = (k * 7 + t * 997) % kTexts;  // each thread in its own order
        auto r = getCompiledRegex("^grow" + std::to_string(i) + "$");
        got[t][i] = r ? r->get() : nullptr;
        if (k % 500 == 0) {
          const std::string bad = "grow-bad-" + std::to_string(t) + "-" + std::to_string(k) + "(";
          EXPECT_FALSE(getCompiledRegex(bad));
          EXPECT_FALSE(getCompiledRegex(bad));
          invalid_calls.fetch_add(2);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < kTexts; ++i) {
    ASSERT_NE(got[0][i], nullptr) << i;
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(got[t][i], got[0][i]) << i;
    EXPECT_TRUE(got[0][i]->Search("grow" + std::to_string(i)));
  }
  EXPECT_EQ(patternCompileCount() - before, uint64_t{kTexts} + invalid_calls.load());
}

// Compiles and keeps `n` patterns not seen before; how long that took.
std::chrono::steady_clock::duration compileNew(const std::string& prefix, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    auto r = getCompiledRegex("^" + prefix + std::to_string(i) + "[a-z]+$");
    EXPECT_TRUE(r && (*r)->Search(prefix + std::to_string(i) + "x"));
  }
  return std::chrono::steady_clock::now() - start;
}

// Threads that look a kept pattern up in a loop must not hold off one that
// compiles and keeps new ones: its time stays within a generous factor of
// its time alone, which sharing the CPUs with the readers stays well under
// (a lock that lets readers in while a writer waits took 30 to 400 times).
TEST(PatternCache, LookUpsDoNotHoldOffAWriter) {
  constexpr int kReaders = 4;
  constexpr int kPatterns = 1000;
  ASSERT_TRUE(getCompiledRegex("^hot[0-9]+$"));
  const auto alone = compileNew("alone", kPatterns);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> looked{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      uint64_t n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        auto r = getCompiledRegex("^hot[0-9]+$");
        if (r && ++n % 1024 == 0) looked.fetch_add(1024, std::memory_order_relaxed);
      }
    });
  }
  while (looked.load() < 64 * 1024) std::this_thread::yield();
  const auto busy = compileNew("busy", kPatterns);
  stop = true;
  for (auto& th : readers) th.join();
  using std::chrono::milliseconds;
  EXPECT_LT(busy, 10 * alone + milliseconds(20))
      << "alone " << std::chrono::duration_cast<milliseconds>(alone).count() << " ms, with "
      << kReaders << " readers " << std::chrono::duration_cast<milliseconds>(busy).count() << " ms";
}

}  // namespace
}  // namespace planwarden::evaluator

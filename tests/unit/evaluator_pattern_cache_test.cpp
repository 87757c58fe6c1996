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

// Misses of one text do not wait for each other's compilation: each
// compiles on its own, the first to finish is kept, and the next look-up
// finds it.
TEST(PatternCache, ConcurrentMissesEachCompile) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  // Every thread waits after its miss until all have missed: they then race
  // to compile it with the pattern still absent.
  for (int round = 0; round < kRounds; ++round) {
    const std::string pattern = "cache-race-" + std::to_string(round) + "-[a-z]+";
    std::latch all_missed(kThreads);
    g_all_missed = &all_missed;
    setPatternMissHookForTesting([] { g_all_missed->arrive_and_wait(); });
    const uint64_t before = patternCompileCount();
    std::vector<std::shared_ptr<const regex::Regex>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto r = getCompiledRegex(pattern);
        if (r) got[t] = *r;
      });
    }
    for (auto& th : threads) th.join();
    setPatternMissHookForTesting(nullptr);
    EXPECT_EQ(patternCompileCount() - before, uint64_t{kThreads}) << "round " << round;
    TwoCalls after = callTwice(pattern);
    EXPECT_TRUE(after.kept);
    EXPECT_EQ(after.compiles, 0u) << "round " << round;
    for (const auto& re : got) {
      ASSERT_NE(re, nullptr);
      EXPECT_TRUE(re->Search("x cache-race-" + std::to_string(round) + "-ab"));
    }
  }
}

// A pattern that alone holds more than the budget is compiled at each call
// and not kept, with the same results, and evicts nothing; under the budget
// it is kept again.
TEST(PatternCache, PatternsLargerThanTheBudgetAreCompiledPerCall) {
  ASSERT_TRUE(getCompiledRegex("budget-kept-[a-z]+"));
  const uint64_t held = patternCacheHeldBytes();
  ASSERT_GT(held, 0u);
  setPatternBudgetForTesting(regex::Regex::kMinEngineMemory / 2);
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

// What a kept pattern counts is fixed when it is kept, whatever it searches:
// 300 trivial patterns searched in a 5 MB text leave the budget far from
// full, and a pattern met after them is compiled once for many calls.
TEST(PatternCache, SearchesDoNotFillTheBudget) {
  const std::string big(5 << 20, 'x');
  const uint64_t start = patternCacheHeldBytes();
  for (int i = 0; i < 300; ++i) {
    auto r = getCompiledRegex("trivial-" + std::to_string(i) + "-[a-z]+");
    ASSERT_TRUE(r);
    const uint64_t held = patternCacheHeldBytes();
    EXPECT_FALSE((*r)->Search(big));
    EXPECT_TRUE((*r)->FindAll(big, -1).empty());
    ASSERT_EQ(patternCacheHeldBytes(), held) << "a search changed what is counted";
  }
  EXPECT_LE(patternCacheHeldBytes() - start, 300 * 2 * regex::Regex::kMinEngineMemory);
  const uint64_t before = patternCompileCount();
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(getCompiledRegex("hot-after-trivial[0-9]"));
  EXPECT_EQ(patternCompileCount() - before, 1u);
}

// "<prefix>NN-[a-z]+": patterns of one size, which hold the same.
std::string numbered(const std::string& prefix, int i) {
  return prefix + (i < 10 ? "0" : "") + std::to_string(i) + "-[a-z]+";
}

// Sets the budget to what `n` numbered patterns hold, once all that other
// tests kept is evicted; gives that budget.
uint64_t budgetFor(const std::string& prefix, int n) {
  const uint64_t held = patternCacheHeldBytes();
  EXPECT_TRUE(getCompiledRegex(numbered(prefix + "size-", 0)));
  const uint64_t one = patternCacheHeldBytes() - held;
  EXPECT_GT(one, 0u);
  setPatternBudgetForTesting(one);
  EXPECT_TRUE(getCompiledRegex(numbered(prefix + "size-", 1)));
  EXPECT_EQ(patternCacheHeldBytes(), one) << "not all was evicted";
  setPatternBudgetForTesting(n * one);
  return n * one;
}

// Past the budget the least recently used make room: the patterns used
// since they were kept stay, a hot one is compiled once however many new
// ones come between its calls, and what is held stays within the budget.
TEST(PatternCache, EvictionKeepsTheRecentlyUsed) {
  constexpr int kRoom = 16;
  const uint64_t budget = budgetFor("lru-", kRoom);
  for (int i = 0; i < kRoom - 1; ++i) ASSERT_TRUE(getCompiledRegex(numbered("lru-", i)));
  for (int i : {3, 7, 11, 14}) ASSERT_TRUE(getCompiledRegex(numbered("lru-", i)));  // used
  for (int i = 0; i < kRoom / 2; ++i) ASSERT_TRUE(getCompiledRegex(numbered("lru-new-", i)));
  EXPECT_LE(patternCacheHeldBytes(), budget);
  uint64_t before = patternCompileCount();
  for (int i : {3, 7, 11, 14}) ASSERT_TRUE(getCompiledRegex(numbered("lru-", i)));
  EXPECT_EQ(patternCompileCount() - before, 0u) << "a recently used pattern was evicted";

  before = patternCompileCount();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(getCompiledRegex("lru-hot-[0-9]+"));
    ASSERT_TRUE(getCompiledRegex(numbered("lru-cold-", i)));
  }
  EXPECT_EQ(patternCompileCount() - before, 2000u + 1) << "the hot pattern was compiled again";
  EXPECT_LE(patternCacheHeldBytes(), budget);
  setPatternBudgetForTesting(0);
}

// An evicted pattern stays valid for whoever holds it, and its memory is
// given back once the holders let go, at the latest at a later eviction.
TEST(PatternCache, EvictedPatternsStayValidAndAreFreed) {
  budgetFor("freed-", 4);
  auto held = getCompiledRegex(numbered("freed-", 0));
  ASSERT_TRUE(held);
  std::weak_ptr<const regex::Regex> watch = *held;
  for (int i = 1; i < 40; ++i) ASSERT_TRUE(getCompiledRegex(numbered("freed-", i)));
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE((*held)->Search("a freed-00-abc"));
  held = getCompiledRegex("freed-later-[0-9]");
  for (int i = 40; i < 44; ++i) ASSERT_TRUE(getCompiledRegex(numbered("freed-", i)));
  EXPECT_TRUE(watch.expired()) << "an evicted pattern was never freed";
  setPatternBudgetForTesting(0);
}

// Threads that look up a few hot patterns and miss many cold ones while the
// budget holds only some of them: every pattern given searches as its text
// says, also after it was evicted while a thread still held it.
TEST(PatternCache, ThreadsHammerLookUpsMissesAndEvictions) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 4000;
  const uint64_t budget = budgetFor("hammer-", 24);
  std::atomic<int> wrong{0};
  // Whether `re` is numbered("hammer-", i): it finds its number and not the next.
  auto isPattern = [](const regex::Regex& re, int i) {
    const std::string text = numbered("hammer-", i);
    const std::string next = numbered("hammer-", i + 1);
    return re.Search("a " + text.substr(0, text.size() - 6) + "xyz") &&
           !re.Search("a " + next.substr(0, next.size() - 6) + "xyz");
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::shared_ptr<const regex::Regex> last;  // held across later calls
      int last_i = 0;
      uint64_t x = 0x9E3779B97F4A7C15u * (t + 1);
      for (int k = 0; k < kCalls; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const int i = static_cast<int>(x % 4 != 0 ? (x >> 8) % 8 : 8 + (x >> 8) % 400);
        auto r = getCompiledRegex(numbered("hammer-", i));
        if (!r || !isPattern(**r, i)) wrong.fetch_add(1);
        if (last && !isPattern(*last, last_i)) wrong.fetch_add(1);
        if (r && k % 16 == 0) last = *r, last_i = i;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(patternCacheHeldBytes(), budget);
  setPatternBudgetForTesting(0);
}

// Many threads asking for overlapping sets of patterns, valid and not, while
// the table grows under them: every thread gets a pattern that searches as
// its text says, each valid text is compiled at most once per thread (a
// thread that misses compiles on its own), and once they are done each is
// kept; each invalid call compiles again.
TEST(PatternCache, ConcurrentLookUpsWhileTheTableGrows) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 6000;
  setPatternBudgetForTesting(uint64_t{16} << 30);  // room for all of them
  const uint64_t before = patternCompileCount();
  using Got = std::vector<std::shared_ptr<const regex::Regex>>;
  std::vector<Got> got(kThreads, Got(kTexts));
  std::atomic<int> invalid_calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kTexts; ++k) {
        const int i = (k * 7 + t * 997) % kTexts;  // each thread in its own order
        auto r = getCompiledRegex("^grow" + std::to_string(i) + "$");
        if (r) got[t][i] = *r;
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
  const uint64_t compiled = patternCompileCount() - before - invalid_calls.load();
  EXPECT_GE(compiled, uint64_t{kTexts});
  EXPECT_LE(compiled, uint64_t{kThreads} * kTexts);
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = "grow" + std::to_string(i);
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_NE(got[t][i], nullptr) << i;
      ASSERT_TRUE(got[t][i]->Search(text)) << i;
      ASSERT_FALSE(got[t][i]->Search(text + "0")) << i;
    }
    auto kept = getCompiledRegex("^" + text + "$");
    ASSERT_TRUE(kept);
    ASSERT_EQ(getCompiledRegex("^" + text + "$")->get(), kept->get()) << i;
  }
  setPatternBudgetForTesting(0);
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

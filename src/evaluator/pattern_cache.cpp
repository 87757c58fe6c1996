#include "evaluator/pattern_cache.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace planwarden::evaluator {

namespace {

using Compiled = types::Result<std::shared_ptr<const regex::Regex>>;

// A kept pattern. Entries are never freed, so look-ups hand out pointers
// that own nothing.
struct Entry {
  uint64_t hash;
  std::string text;
  std::shared_ptr<const regex::Regex> re;
};

// Open addressing with linear probing, at most half full, so that every
// probe sequence ends at an empty slot. Slots only ever go from empty to an
// entry. A full table is replaced by one twice its size; the old one stays
// alive (and complete) for the look-ups still reading it.
struct Table {
  explicit Table(size_t capacity, Table* older)
      : mask(capacity - 1), slots(new std::atomic<Entry*>[capacity]()), older(older) {}
  const size_t mask;
  const std::unique_ptr<std::atomic<Entry*>[]> slots;
  size_t used = 0;  // changed by writers only
  Table* const older;
};

// One compilation in progress, which other misses of the same text wait for.
struct Pending {
  std::string_view text;
  std::optional<Compiled> result;
};

struct Cache {
  std::atomic<Table*> table{new Table(1024, nullptr)};
  // Taken by misses only, for short steps: never while a pattern compiles.
  std::mutex writers;
  std::condition_variable compiled;
  std::vector<std::shared_ptr<Pending>> pending;
  std::atomic<uint64_t> held{0};
  std::atomic<uint64_t> budget{kPatternCacheBudget};
  std::atomic<uint64_t> compiles{0};
  std::atomic<void (*)()> miss_hook{nullptr};
};

// Never destroyed: an execution abandoned after its time limit may still ask
// for patterns while the process is on its way out.
Cache& cache() {
  static Cache* c = new Cache();
  return *c;
}

uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

const Entry* find(const Table& t, uint64_t hash, std::string_view text) {
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    const Entry* e = t.slots[i].load(std::memory_order_acquire);
    if (e == nullptr) return nullptr;
    if (e->hash == hash && e->text == text) return e;
  }
}

std::shared_ptr<const regex::Regex> borrowed(const Entry& e) {
  return std::shared_ptr<const regex::Regex>(std::shared_ptr<const regex::Regex>(), e.re.get());
}

void place(Table& t, Entry* e) {
  size_t i = e->hash & t.mask;
  while (t.slots[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & t.mask;
  t.slots[i].store(e, std::memory_order_release);
  ++t.used;
}

// Under `writers`. Readers find the new table complete once it is published.
Table& roomFor(Cache& c) {
  Table* t = c.table.load(std::memory_order_relaxed);
  if ((t->used + 1) * 2 <= t->mask + 1) return *t;
  auto* bigger = new Table((t->mask + 1) * 2, t);
  for (size_t i = 0; i <= t->mask; ++i) {
    if (Entry* e = t->slots[i].load(std::memory_order_relaxed)) place(*bigger, e);
  }
  c.table.store(bigger, std::memory_order_release);
  return *bigger;
}

// What keeping a pattern costs beside what the pattern holds: the entry and
// its key, and its share of the slots of this table and the older ones.
uint64_t entryBytes(std::string_view text) {
  return sizeof(Entry) + text.size() + 4 * sizeof(std::atomic<Entry*>);
}

// Under `writers`: keeps the pattern when it fits in the budget and gives
// what the caller hands out.
std::shared_ptr<const regex::Regex> keepIfRoom(Cache& c, uint64_t hash, std::string_view text,
                                               std::shared_ptr<const regex::Regex> re) {
  const uint64_t cost = re->HeldBytes() + entryBytes(text);
  const uint64_t held = c.held.load(std::memory_order_relaxed);
  if (held > c.budget.load(std::memory_order_relaxed) ||
      cost > c.budget.load(std::memory_order_relaxed) - held) {
    return re;
  }
  c.held.fetch_add(cost, std::memory_order_relaxed);
  re->ChargeGrowthTo(c.held);
  auto* e = new Entry{hash, std::string(text), std::move(re)};
  place(roomFor(c), e);
  return borrowed(*e);
}

Compiled compileOnMiss(Cache& c, uint64_t hash, std::string_view pattern) {
  std::unique_lock lock(c.writers);
  if (const Entry* e = find(*c.table.load(std::memory_order_relaxed), hash, pattern)) {
    return borrowed(*e);
  }
  for (const std::shared_ptr<Pending>& p : c.pending) {
    if (p->text != pattern) continue;
    std::shared_ptr<Pending> other = p;  // stays alive while we wait
    c.compiled.wait(lock, [&] { return other->result.has_value(); });
    return *other->result;
  }
  auto mine = std::make_shared<Pending>(Pending{pattern, std::nullopt});
  c.pending.push_back(mine);
  lock.unlock();

  c.compiles.fetch_add(1, std::memory_order_relaxed);
  Compiled result = regex::Regex::Compile(pattern);

  lock.lock();
  if (result) result = keepIfRoom(c, hash, pattern, std::move(*result));
  mine->result = result;
  std::erase(c.pending, mine);
  lock.unlock();
  c.compiled.notify_all();
  return result;
}

}  // namespace

types::Result<std::shared_ptr<const regex::Regex>> getCompiledRegex(std::string_view pattern) {
  Cache& c = cache();
  const uint64_t hash = hashOf(pattern);
  if (const Entry* e = find(*c.table.load(std::memory_order_acquire), hash, pattern)) {
    return borrowed(*e);
  }
  if (auto hook = c.miss_hook.load(std::memory_order_acquire)) hook();
  return compileOnMiss(c, hash, pattern);
}

uint64_t patternCompileCount() { return cache().compiles.load(std::memory_order_relaxed); }

uint64_t patternCacheHeldBytes() { return cache().held.load(std::memory_order_relaxed); }

void setPatternMissHookForTesting(void (*hook)()) {
  cache().miss_hook.store(hook, std::memory_order_release);
}

void setPatternBudgetForTesting(uint64_t budget) {
  cache().budget.store(budget == 0 ? kPatternCacheBudget : budget, std::memory_order_relaxed);
}

}  // namespace planwarden::evaluator

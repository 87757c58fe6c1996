#include "evaluator/pattern_cache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace planwarden::evaluator {

namespace {

using Compiled = types::Result<std::shared_ptr<const regex::Regex>>;

// A kept pattern. Only `used` changes once it is in a table: look-ups mark
// it, the clock hand clears it.
struct Entry {
  uint64_t hash;
  std::string text;
  std::shared_ptr<const regex::Regex> re;
  uint64_t cost;  // what it counts against the budget
  std::atomic<bool> used{false};
};

// The mark of a slot whose entry was evicted: probes go on past it.
Entry* gone() {
  static Entry g{0, std::string(), nullptr, 0};
  return &g;
}

// Open addressing with linear probing, at most half full counting the gone
// slots, so that every probe sequence ends at an empty slot. A slot goes from
// empty to an entry, from an entry to gone and from gone to an entry, never
// back to empty: a table with too many gone slots is replaced by a new one.
struct Table {
  explicit Table(size_t capacity)
      : mask(capacity - 1), slots(new std::atomic<Entry*>[capacity]()) {}
  const size_t mask;
  const std::unique_ptr<std::atomic<Entry*>[]> slots;
  size_t live = 0, dead = 0;  // entries and gone slots; changed by writers only
};

// What one thread's look-up reads now: no table or entry named here is freed
// (hazard pointers). Records are never freed; a thread that ends gives its
// record back for the next one.
struct Hazard {
  std::atomic<const void*> table{nullptr};
  std::atomic<const void*> entry{nullptr};
  std::atomic<bool> taken{false};
  Hazard* next = nullptr;  // set before the record is published
};

// A table or entry out of use, freed once no look-up names it.
struct Retired {
  const void* p;
  void (*free)(const void*);
};

struct Cache {
  std::atomic<Table*> table{new Table(1024)};
  std::atomic<Hazard*> hazards{nullptr};
  // Taken by misses only, with try_lock, for short steps: never while a
  // pattern compiles, and nobody waits for it.
  std::mutex writers;
  size_t hand = 0;                // the clock hand over the slots; under `writers`
  std::vector<Retired> retired;   // under `writers`
  std::atomic<uint64_t> held{0};  // changed under `writers`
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

Hazard* takeHazard(Cache& c) {
  for (Hazard* h = c.hazards.load(std::memory_order_acquire); h != nullptr; h = h->next) {
    bool free = false;
    if (h->taken.compare_exchange_strong(free, true, std::memory_order_acquire)) return h;
  }
  auto* h = new Hazard();
  h->taken.store(true, std::memory_order_relaxed);
  h->next = c.hazards.load(std::memory_order_relaxed);
  while (!c.hazards.compare_exchange_weak(h->next, h, std::memory_order_release,
                                          std::memory_order_relaxed)) {
  }
  return h;
}

struct HazardLease {
  HazardLease() : h(takeHazard(cache())) {}
  ~HazardLease() { h->taken.store(false, std::memory_order_release); }
  Hazard* const h;
};

Hazard& myHazard() {
  thread_local HazardLease lease;
  return *lease.h;
}

uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

enum class Probe { kFound, kAbsent, kAgain };

// Looks for the text in `t`, which `hz` names. Each entry met is named in
// `hz` before it is read, and read only if it is then still in a slot of the
// table in use (an entry leaves the table in use before it is retired).
// kAgain: the table was replaced meanwhile.
Probe probe(const Cache& c, const Table& t, Hazard& hz, uint64_t hash, std::string_view text,
            std::shared_ptr<const regex::Regex>& out) {
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    Entry* e = t.slots[i].load(std::memory_order_acquire);
    if (e == nullptr) return Probe::kAbsent;
    if (e == gone()) continue;
    hz.entry.store(e, std::memory_order_seq_cst);
    if (c.table.load(std::memory_order_seq_cst) != &t) return Probe::kAgain;
    if (t.slots[i].load(std::memory_order_seq_cst) != e) {
      i = (i - 1) & t.mask;  // the slot changed: look at it again
      continue;
    }
    if (e->hash != hash || e->text != text) continue;
    if (!e->used.load(std::memory_order_relaxed)) e->used.store(true, std::memory_order_relaxed);
    out = e->re;
    return Probe::kFound;
  }
}

// Takes no lock and waits for nobody: it only starts over when a writer
// replaced the table it read.
std::shared_ptr<const regex::Regex> lookUp(Cache& c, uint64_t hash, std::string_view text) {
  Hazard& hz = myHazard();
  std::shared_ptr<const regex::Regex> found;
  for (;;) {
    Table* t = c.table.load(std::memory_order_seq_cst);
    hz.table.store(t, std::memory_order_seq_cst);
    if (c.table.load(std::memory_order_seq_cst) != t) continue;
    if (probe(c, *t, hz, hash, text, found) != Probe::kAgain) break;
  }
  hz.entry.store(nullptr, std::memory_order_release);
  hz.table.store(nullptr, std::memory_order_release);
  return found;
}

// The rest runs under `writers`.

Entry* findLocked(const Table& t, uint64_t hash, std::string_view text) {
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    Entry* e = t.slots[i].load(std::memory_order_relaxed);
    if (e == nullptr) return nullptr;
    if (e != gone() && e->hash == hash && e->text == text) return e;
  }
}

void place(Table& t, Entry* e) {
  size_t i = e->hash & t.mask;
  for (Entry* s; (s = t.slots[i].load(std::memory_order_relaxed)) != nullptr && s != gone();) {
    i = (i + 1) & t.mask;
  }
  if (t.slots[i].load(std::memory_order_relaxed) == gone()) --t.dead;
  t.slots[i].store(e, std::memory_order_release);
  ++t.live;
}

// Frees what no look-up names now. Every retirement is followed by this, so
// what stays retired is at most one table and one entry per thread that was
// in a look-up at that moment, until the next retirement.
void freeRetired(Cache& c) {
  if (c.retired.empty()) return;
  std::vector<const void*> named;
  for (Hazard* h = c.hazards.load(std::memory_order_acquire); h != nullptr; h = h->next) {
    named.push_back(h->table.load(std::memory_order_seq_cst));
    named.push_back(h->entry.load(std::memory_order_seq_cst));
  }
  std::erase_if(c.retired, [&](const Retired& r) {
    if (std::find(named.begin(), named.end(), r.p) != named.end()) return false;
    r.free(r.p);
    return true;
  });
}

// A table with room for one more entry: the one in use, or a new one with
// the live entries only, at most a quarter full, which replaces it.
Table& roomFor(Cache& c) {
  Table* t = c.table.load(std::memory_order_relaxed);
  if ((t->live + t->dead + 1) * 2 <= t->mask + 1) return *t;
  size_t capacity = 1024;
  while ((t->live + 1) * 4 > capacity) capacity *= 2;
  auto* fresh = new Table(capacity);
  for (size_t i = 0; i <= t->mask; ++i) {
    Entry* e = t->slots[i].load(std::memory_order_relaxed);
    if (e != nullptr && e != gone()) place(*fresh, e);
  }
  c.table.store(fresh, std::memory_order_seq_cst);
  c.retired.push_back({t, [](const void* p) { delete static_cast<const Table*>(p); }});
  return *fresh;
}

// CLOCK: the hand passes the slots, clears the mark of an entry used since
// it last passed, and evicts one unused, until `cost` fits. Two turns pass
// every entry with its mark cleared, so a cost within the budget fits unless
// look-ups mark entries again meanwhile.
void evictFor(Cache& c, Table& t, uint64_t cost, uint64_t budget) {
  uint64_t held = c.held.load(std::memory_order_relaxed);
  for (size_t steps = 0; held + cost > budget && steps <= 2 * (t.mask + 1); ++steps) {
    const size_t i = c.hand++ & t.mask;
    Entry* e = t.slots[i].load(std::memory_order_relaxed);
    if (e == nullptr || e == gone() || e->used.exchange(false, std::memory_order_relaxed)) {
      continue;
    }
    t.slots[i].store(gone(), std::memory_order_seq_cst);
    --t.live;
    ++t.dead;
    held -= e->cost;
    c.retired.push_back({e, [](const void* p) { delete static_cast<const Entry*>(p); }});
  }
  c.held.store(held, std::memory_order_relaxed);
}

// What keeping a pattern costs beside what the pattern holds: the entry and
// its key, and its share of the slots.
uint64_t entryBytes(std::string_view text) {
  return sizeof(Entry) + text.size() + 4 * sizeof(std::atomic<Entry*>);
}

// Keeps a pattern that was just compiled unless one for its text is kept
// already (another miss finished first: that one is given) or it costs more
// than the whole budget. When another thread is keeping one right now, this
// one is given without being kept: nobody waits here for a thread that may
// be slow to get the processor back.
std::shared_ptr<const regex::Regex> keep(Cache& c, uint64_t hash, std::string_view text,
                                         std::shared_ptr<const regex::Regex> re) {
  std::unique_lock lock(c.writers, std::try_to_lock);
  if (!lock.owns_lock()) return re;
  if (Entry* e = findLocked(*c.table.load(std::memory_order_relaxed), hash, text)) return e->re;
  const uint64_t cost = re->HeldBytes() + entryBytes(text);
  const uint64_t budget = c.budget.load(std::memory_order_relaxed);
  if (cost > budget) return re;
  evictFor(c, *c.table.load(std::memory_order_relaxed), cost, budget);
  // Look-ups that marked entries again behind the hand may leave no room.
  if (const uint64_t held = c.held.load(std::memory_order_relaxed); held + cost <= budget) {
    place(roomFor(c), new Entry{hash, std::string(text), re, cost});
    c.held.store(held + cost, std::memory_order_relaxed);
  }
  freeRetired(c);
  return re;
}

}  // namespace

types::Result<std::shared_ptr<const regex::Regex>> getCompiledRegex(std::string_view pattern) {
  Cache& c = cache();
  const uint64_t hash = hashOf(pattern);
  if (auto kept = lookUp(c, hash, pattern)) return kept;
  if (auto hook = c.miss_hook.load(std::memory_order_acquire)) hook();
  c.compiles.fetch_add(1, std::memory_order_relaxed);
  Compiled result = regex::Regex::Compile(pattern);
  if (!result) return result;
  return keep(c, hash, pattern, std::move(*result));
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

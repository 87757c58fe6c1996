#include "evaluator/pattern_cache.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace planwarden::evaluator {

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct Cache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const regex::Regex>, TextHash, std::equal_to<>>
      patterns;
  std::atomic<uint64_t> compiles{0};
  std::atomic<void (*)()> miss_hook{nullptr};
};

// Never destroyed: an execution abandoned after its time limit may still ask
// for patterns while the process is on its way out.
Cache& cache() {
  static Cache* c = new Cache();
  return *c;
}

}  // namespace

types::Result<std::shared_ptr<const regex::Regex>> getCompiledRegex(std::string_view pattern) {
  Cache& c = cache();
  {
    std::shared_lock read(c.mu);
    auto it = c.patterns.find(pattern);
    if (it != c.patterns.end()) return it->second;
  }
  if (auto hook = c.miss_hook.load(std::memory_order_acquire)) hook();
  std::unique_lock write(c.mu);
  // Another thread may have stored it since the look-up above.
  auto it = c.patterns.find(pattern);
  if (it != c.patterns.end()) return it->second;
  c.compiles.fetch_add(1, std::memory_order_relaxed);
  auto compiled = regex::Regex::Compile(pattern);
  if (!compiled) return types::Unexpected(compiled.error());
  c.patterns.emplace(std::string(pattern), *compiled);
  return *compiled;
}

void setPatternMissHookForTesting(void (*hook)()) {
  cache().miss_hook.store(hook, std::memory_order_release);
}

uint64_t patternCompileCount() { return cache().compiles.load(std::memory_order_relaxed); }

}  // namespace planwarden::evaluator

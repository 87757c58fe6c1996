// The process-wide cache of compiled patterns used by the regular-expression
// functions: each distinct valid pattern text is compiled once while it is
// cached, within a memory budget of the cache's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "regex/regex.h"
#include "types/result.h"

namespace planwarden::evaluator {

// The compiled pattern for `pattern` (compared byte for byte), or the
// compilation error. Valid patterns are kept for the life of the process
// while what the kept ones hold (Regex::HeldBytes, their automata's growth
// included) stays within the budget; past it a pattern is compiled for the
// call and not kept, with the same results. Invalid ones are never kept and
// fail again at each call. Safe from any thread: a look-up of a kept pattern
// takes no lock, so nothing that compiles or stores waits for look-ups, and
// no lock is held while a pattern compiles or is used. Concurrent calls
// that miss the same pattern share one compilation.
types::Result<std::shared_ptr<const regex::Regex>> getCompiledRegex(std::string_view pattern);

// The budget of the kept patterns.
inline constexpr uint64_t kPatternCacheBudget = uint64_t{1} << 30;

// How many compilations getCompiledRegex has run since start, successful or
// not. For tests and benchmarks.
uint64_t patternCompileCount();

// What the kept patterns hold now, as counted against the budget.
uint64_t patternCacheHeldBytes();

// For tests: called after a look-up found nothing and before the compiling
// side is entered, so that a test can line up concurrent misses. None is set
// in the program.
void setPatternMissHookForTesting(void (*hook)());

// For tests: replaces the budget (0 restores kPatternCacheBudget).
void setPatternBudgetForTesting(uint64_t budget);

}  // namespace planwarden::evaluator

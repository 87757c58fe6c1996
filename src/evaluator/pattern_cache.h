// The process-wide cache of compiled patterns used by the regular-expression
// functions: each distinct valid pattern text is compiled once while it is
// cached, within a memory budget of the cache's own; past it the patterns
// used least recently make room.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "regex/regex.h"
#include "types/result.h"

namespace planwarden::evaluator {

// The compiled pattern for `pattern` (compared byte for byte), or the
// compilation error. Valid patterns are kept while what the kept ones hold
// (Regex::HeldBytes, the most each can hold) stays within the budget; a new
// one that does not fit evicts the least recently used (approximately: a
// clock over the kept ones). One that alone holds more than the budget is
// compiled for the call and not kept, with the same results. Invalid ones
// are never kept and fail again at each call. What is given stays valid for
// as long as the caller keeps it, evicted or not.
//
// Safe from any thread. A look-up of a kept pattern takes no lock and waits
// for no other thread. A miss compiles on its own, never waiting for another
// thread's compilation of the same text, and the first to finish is kept;
// it keeps it under a lock that it only tries, so that a miss never waits
// for a thread that may be slow to get the processor back either (when the
// lock is busy the pattern is not kept this time). No lock is held while a
// pattern compiles or is used. Evicted entries are freed as soon as no
// look-up reads them: at most one per thread in a look-up stays behind, until
// the next eviction.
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

// The process-wide cache of compiled patterns used by the regular-expression
// functions: each distinct valid pattern text is compiled once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "regex/regex.h"
#include "types/result.h"

namespace planwarden::evaluator {

// The compiled pattern for `pattern` (compared byte for byte), or the
// compilation error. Valid patterns are stored for the life of the process;
// invalid ones are never stored and fail again at each call. Safe to call
// from any thread; the lock is never held while a pattern is used.
types::Result<std::shared_ptr<const regex::Regex>> getCompiledRegex(std::string_view pattern);

// How many compilations getCompiledRegex has run since start, successful or
// not. For tests and benchmarks.
uint64_t patternCompileCount();

// For tests: called after a look-up under the reader lock found nothing and
// before the writer lock is taken, so that a test can line up concurrent
// misses. None is set in the program.
void setPatternMissHookForTesting(void (*hook)());

}  // namespace planwarden::evaluator

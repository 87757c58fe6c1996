// The pool of worker threads the lint application runs its checks on.
#pragma once

#include "sync/task_pool.h"

namespace planwarden::linter {

// The process-wide pool used by RuleRegistry::applyRulesConcurrently.
sync::TaskPool& lintPool();

}  // namespace planwarden::linter

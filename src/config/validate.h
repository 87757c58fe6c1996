// Validation of a decoded policy (private to config; declared here for tests).
#pragma once

#include <cstddef>
#include <string_view>

#include "policy/policy.h"
#include "types/result.h"

namespace planwarden::config {

// At least one rule in some stage, and every rule valid, checked in stage
// order and then list order; the first fault is returned.
types::Result<void> validatePolicy(const policy::Policy& p);

// The rule at 0-based position index of stage: its name, condition and deny
// message must not be empty once white space is trimmed.
types::Result<void> validateRule(std::string_view stage, size_t index, const policy::Rule& rule);

}  // namespace planwarden::config

// Validation of a decoded policy (private to config; declared here for tests).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "policy/policy.h"
#include "types/result.h"

namespace planwarden::config {

// validateRule's error: the fixed message, and which rule it is about.
class RuleFault : public types::ErrorNode {
 public:
  RuleFault(size_t stage, size_t index, std::string message)
      : stage_(stage), index_(index), message_(std::move(message)) {}
  std::string message() const override { return message_; }
  size_t Stage() const { return stage_; }  // the index of the stage key
  size_t Index() const { return index_; }  // 0-based, in the stage's list

 private:
  size_t stage_;
  size_t index_;
  std::string message_;
};

// At least one rule in some stage, and every rule valid, checked in stage
// order and then list order; the first fault is returned.
types::Result<void> validatePolicy(const policy::Policy& p);

// The rule at 0-based position index of stage: its name, condition and deny
// message must not be empty once white space is trimmed.
types::Result<void> validateRule(std::string_view stage, size_t index, const policy::Rule& rule);

}  // namespace planwarden::config

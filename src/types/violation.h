#pragma once

#include <string>

namespace planwarden::types {

// One failed policy rule, as reported to the user.
struct Violation {
  std::string RuleName;
  std::string Description;
  std::string DenyMessage;
};

}  // namespace planwarden::types

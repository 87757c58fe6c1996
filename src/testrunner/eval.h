// The authoring loop: one template text, or the condition of one rule of a
// policy, run on one document with the program's functions and time limit.
// Its raw output goes to `out`, untrimmed; on `err` what the stage would
// make of it (for a rule) and the field references that found no key.
#pragma once

#include <ostream>
#include <string>

#include "types/result.h"

namespace planwarden::testrunner {

struct EvalRequest {
  std::string template_text;  // either this
  std::string policy_path;    // or the rule of this name in this policy
  std::string rule;
  std::string input_path;  // "-": standard input
};

// The exit status: 0 when the template ran (whatever it printed), or an
// error (the template's own error text included, which stage commands
// never show).
types::Result<int> RunEval(const EvalRequest& request, std::ostream& out, std::ostream& err);

}  // namespace planwarden::testrunner

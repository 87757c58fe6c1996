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
  std::string template_file;  // or the template in this file ("-": standard input)
  std::string policy_path;    // or the rule of this name in this policy
  std::string rule;
  std::string stage;       // the rule's stage ("pre_apply" or "pre-apply"); empty: its only one
  std::string input_path;  // "-": standard input; with case_name, a test file
  std::string case_name;   // the case of the test file whose document runs
};

// The exit status: for a rule, 0 when it passes and 1 when it fails, as
// the stage would have it; for a template, 0 when it ran (whatever it
// printed). Or an error (the template's own error text included, which
// stage commands never show).
types::Result<int> RunEval(const EvalRequest& request, std::ostream& out, std::ostream& err);

}  // namespace planwarden::testrunner

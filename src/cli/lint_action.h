// The action of the lint command.
//
// Contract:
//  - args are the command's positional arguments (at most one; the argument
//    rule has been applied). dir is the value of --dir, empty when the flag
//    was not given (or given an empty value): then single-file mode on
//    args, else directory mode on dir (args ignored).
//  - The report, "Error linting ..." lines and "No linting issues found." go
//    to `out` (standard output in the real program).
//  - The result is either an exit status chosen by the action, with its
//    output already written (0: no issues, 1: issues reported), or an error
//    ("requires a policy file argument when --dir is not specified",
//    "lint failed: ...", "failed to read directory: ...", or the linter's
//    "Failed to compile ..." should a fixed pattern not compile) whose
//    message the front end prints after "Error: " on standard error,
//    followed by the usage text of lint, and alone on standard output; the
//    exit status is then 1. Output already written before the error stays.
//  - It never calls exit() and lets no exception escape.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "types/result.h"

namespace planwarden::cli {

types::Result<int> runLint(const std::vector<std::string>& args, const std::string& dir,
                           std::ostream& out);

}  // namespace planwarden::cli

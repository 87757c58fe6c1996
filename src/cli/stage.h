// The action shared by the four stage commands (pre-plan, pre-apply,
// post-apply, pre-destroy).
//
// Contract:
//  - stage_key is the underscore form: "pre_plan", "pre_apply", "post_apply"
//    or "pre_destroy" (never the command word).
//  - policy_path and input_path are the command's two positional arguments,
//    passed on unchanged.
//  - Everything the stage prints goes to `out` (standard output in the real
//    program); debug lines go through types::DebugLog. DebugMode is already
//    set when this runs.
//  - The result is either an exit status chosen by the action, with its
//    output already written:
//        0  every rule passed ("All policy checks passed." written),
//        1  violations reported, or the stage has no rules;
//    or an error (failures to load the policy or the input, or to evaluate),
//    whose message the front end prints after "Error: " on standard error,
//    followed by the stage command's usage text, and alone on standard output;
//    the exit status is then 1. The action writes nothing for such an error.
//  - It never calls exit() and lets no exception escape.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "types/result.h"

namespace planwarden::cli {

types::Result<int> runStage(std::string_view stage_key, const std::string& policy_path,
                            const std::string& input_path, std::ostream& out);

}  // namespace planwarden::cli

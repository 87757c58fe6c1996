// Values the shell completion offers for the flags of `eval` and `fixture`
// that name a part of a policy.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace planwarden::testrunner {

// The names of the rules of the policy file at path, each once, in file
// order, with its description; only those of `stage` (a key or the command's
// spelling) when it is given. Nothing when the policy does not load or the
// stage is none.
std::vector<cli::Candidate> RuleCandidates(const std::string& path, const std::string& stage);

// The four stage keys.
std::vector<cli::Candidate> StageCandidates();

}  // namespace planwarden::testrunner

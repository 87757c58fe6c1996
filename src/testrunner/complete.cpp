/*
 * Offers shell completion values: rule names read from a policy file, optionally narrowed to one
 * stage, and the stage keys.
 */
#include "testrunner/complete.h"

#include <algorithm>

#include "config/config.h"

namespace planwarden::testrunner {

std::vector<cli::Candidate> RuleCandidates(const std::string& path, const std::string& stage) {
  if (path.empty()) return {};
  // kStageKeys.size() serves as "every stage"; an unknown stage word also maps to it, which the
  // next line turns into no candidates.
  const size_t only = stage.empty() ? policy::kStageKeys.size() : policy::StageOfWord(stage);
  if (!stage.empty() && only == policy::kStageKeys.size()) return {};
  auto loaded = config::Load(path);
  if (!loaded) return {};
  std::vector<cli::Candidate> out;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    if (!stage.empty() && s != only) continue;
    for (const policy::Rule& r : loaded->Stage(s)) {
      // A name found in several stages is offered once, with the description from its first stage.
      const bool seen =
          std::ranges::any_of(out, [&](const cli::Candidate& c) { return c.value == r.Name; });
      if (!seen) out.push_back({r.Name, r.Description});
    }
  }
  return out;
}

std::vector<cli::Candidate> StageCandidates() {
  std::vector<cli::Candidate> out;
  for (std::string_view key : policy::kStageKeys) out.push_back({std::string(key), ""});
  return out;
}

}  // namespace planwarden::testrunner

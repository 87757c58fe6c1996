#include "config/explain.h"

#include <span>
#include <vector>

#include "config/validate.h"
#include "policy/yaml_reader.h"
#include "text/distance.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace planwarden::config {

namespace {

// Unknown keys named in a note; the rest are counted.
constexpr size_t kKeysNamed = 5;

// The known key a user most likely meant: the nearest within two edits, or
// one that starts with what was typed, ignoring case; empty when none is.
std::string_view nearestKey(std::string_view key, std::span<const std::string_view> known) {
  const std::string typed = text::ToLower(key);
  std::string_view best;
  size_t best_distance = 3;
  for (std::string_view k : known) {
    const std::string candidate = text::ToLower(k);
    size_t d = text::EditDistance(typed, candidate);
    if (d > 2 && typed.size() >= 3 && candidate.starts_with(typed)) d = 2;
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

// "; ignored unknown keys "a", "conditon" (did you mean "condition"?)".
std::string unknownKeysNote(const std::vector<std::string>& keys,
                            std::span<const std::string_view> known) {
  if (keys.empty()) return "";
  std::string note = keys.size() == 1 ? "; ignored unknown key " : "; ignored unknown keys ";
  for (size_t i = 0; i < keys.size() && i < kKeysNamed; ++i) {
    if (i > 0) note += ", ";
    note += text::Quote(keys[i]);
    std::string_view near = nearestKey(keys[i], known);
    if (!near.empty()) note += " (did you mean " + text::Quote(near) + "?)";
  }
  if (keys.size() > kKeysNamed)
    note += " and " + std::to_string(keys.size() - kKeysNamed) + " more";
  return note;
}

std::string explainRule(const policy::Outline& outline, const RuleFault& fault) {
  std::string note = "position " + std::to_string(fault.Index()) + " in stage " +
                     std::string(policy::kStageKeys[fault.Stage()]);
  const auto& rules = outline.rules[fault.Stage()];
  if (fault.Index() >= rules.size()) return note;
  const policy::Outline::RuleNote& rule = rules[fault.Index()];
  note += ", line " + std::to_string(rule.line);
  return note + unknownKeysNote(rule.unknown_keys, policy::kRuleFieldKeys);
}

std::string explainNoRules(std::string_view bytes, const policy::Outline& outline) {
  if (bytes.empty()) return "the file is empty";
  if (!outline.has_document) return "the file holds only comments, blank lines or empty documents";
  std::vector<std::string_view> empty;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    if (outline.stage_written[s]) empty.push_back(policy::kStageKeys[s]);
  }
  std::string note;
  if (empty.empty()) {
    note =
        "none of the stage keys pre_plan, pre_apply, post_apply, pre_destroy is at the top level";
  } else {
    note = empty.size() == 1 ? "stage " : "stages ";
    for (size_t i = 0; i < empty.size(); ++i) note += (i > 0 ? ", " : "") + std::string(empty[i]);
    note += empty.size() == 1 ? " has no rules" : " have no rules";
  }
  return note + unknownKeysNote(outline.unknown_top_keys, policy::kStageKeys);
}

}  // namespace

std::string explainInvalid(std::string_view bytes, const types::Error& fault) {
  policy::Outline outline;
  // The bytes decoded once already; this second pass only takes notes.
  auto decoded = policy::DecodePolicy(bytes, policy::kPolicyLoaderSettings, &outline);
  if (!decoded) return "";
  if (const RuleFault* rule = types::errorAs<RuleFault>(fault)) return explainRule(outline, *rule);
  return explainNoRules(bytes, outline);
}

}  // namespace planwarden::config

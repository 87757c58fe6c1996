/*
 * Builds readable notes for a policy that decoded but failed validation, and lists the keys the
 * loader ignored. explainInvalid and UnknownKeys both decode the bytes again with an Outline,
 * which collects rule lines, written stages and unknown keys. Each unknown key is then matched
 * against a list of known keys with text::NearestName. explainInvalid uses explainRule when the
 * fault is a RuleFault and explainNoRules otherwise.
 */
#include "config/explain.h"

#include <algorithm>
#include <span>
#include <vector>

#include "config/config.h"
#include "config/validate.h"
#include "policy/yaml_reader.h"
#include "text/distance.h"
#include "text/quote.h"

namespace planwarden::config {

namespace {

// Unknown keys named in a note; the rest are counted.
constexpr size_t kKeysNamed = 5;

// "; ignored unknown keys "a", "conditon" (did you mean "condition"?)".
std::string unknownKeysNote(const std::vector<policy::Outline::Key>& keys,
                            std::span<const std::string_view> known) {
  // Returns an empty string when no key was ignored, so callers can append the result
  // unconditionally.
  if (keys.empty()) return "";
  std::string note = keys.size() == 1 ? "; ignored unknown key " : "; ignored unknown keys ";
  for (size_t i = 0; i < keys.size() && i < kKeysNamed; ++i) {
    if (i > 0) note += ", ";
    note += text::Quote(keys[i].text);
    std::string_view near = text::NearestName(keys[i].text, known);
    if (!near.empty()) note += " (did you mean " + text::Quote(near) + "?)";
  }
  // Example: seven unknown keys name the first five and end with " and 2 more".
  if (keys.size() > kKeysNamed)
    note += " and " + std::to_string(keys.size() - kKeysNamed) + " more";
  return note;
}

std::string explainRule(const policy::Outline& outline, const RuleFault& fault) {
  std::string note = "position " + std::to_string(fault.Index()) + " in stage " +
                     std::string(policy::kStageKeys[fault.Stage()]);
  const auto& rules = outline.rules[fault.Stage()];
  // When the index is beyond the outline's rules, only the position and stage are reported.
  if (fault.Index() >= rules.size()) return note;
  const policy::Outline::RuleNote& rule = rules[fault.Index()];
  note += ", line " + std::to_string(rule.line);
  // Keys inside a rule are compared with the rule field names, not the stage keys.
  return note + unknownKeysNote(rule.unknown_keys, policy::kRuleFieldKeys);
}

std::string explainNoRules(std::string_view bytes, const policy::Outline& outline) {
  // The checks go from the emptiest file upward: no bytes at all, then no document, then the stage
  // keys.
  if (bytes.empty()) return "the file is empty";
  if (!outline.has_document) return "the file holds only comments, blank lines or empty documents";
  std::vector<std::string_view> empty;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    // Any non-RuleFault from validatePolicy means no stage holds a rule, so every stage key
    // written here is an empty one.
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
  // Top-level unknown keys are compared with the stage keys, since only those belong at that
  // level.
  return note + unknownKeysNote(outline.unknown_top_keys, policy::kStageKeys);
}

}  // namespace

std::string explainInvalid(std::string_view bytes, const types::Error& fault) {
  policy::Outline outline;
  // The bytes decoded once already; this second pass only takes notes.
  auto decoded = policy::DecodePolicy(bytes, policy::kPolicyLoaderSettings, &outline);
  // If the second decode fails, the note stays empty.
  if (!decoded) return "";
  if (const RuleFault* rule = types::errorAs<RuleFault>(fault)) return explainRule(outline, *rule);
  return explainNoRules(bytes, outline);
}

std::vector<UnknownKey> UnknownKeys(std::string_view bytes) {
  std::vector<UnknownKey> out;
  policy::Outline outline;
  // A file that does not decode yields no keys.
  if (!policy::DecodePolicy(bytes, policy::kPolicyLoaderSettings, &outline)) return out;
  for (const policy::Outline::Key& k : outline.unknown_top_keys) {
    out.push_back({k.text, k.line, "", std::string(text::NearestName(k.text, policy::kStageKeys))});
  }
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    for (const policy::Outline::RuleNote& rule : outline.rules[s]) {
      for (const policy::Outline::Key& k : rule.unknown_keys) {
        out.push_back({k.text, k.line, std::string(policy::kStageKeys[s]),
                       std::string(text::NearestName(k.text, policy::kRuleFieldKeys))});
      }
    }
  }
  // A stable sort by line merges top-level and rule keys into file order, and keys on the same
  // line keep their collection order.
  std::stable_sort(out.begin(), out.end(),
                   [](const UnknownKey& a, const UnknownKey& b) { return a.line < b.line; });
  return out;
}

}  // namespace planwarden::config

// Small helpers shared by the rule files.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linter/linter.h"

namespace planwarden::linter {

// Non-overlapping occurrences of needle (non-empty) in s, counted from the left.
size_t countOccurrences(std::string_view s, std::string_view needle);

inline bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

// The words of `words` that the fully lower-cased text contains as plain
// substrings, in the order of `words`.
std::vector<std::string_view> wordsIn(std::string_view text,
                                      std::span<const std::string_view> words);

inline Issue makeIssue(std::string_view rule_name, std::string message, std::string_view severity) {
  return Issue{std::string(rule_name), std::move(message), std::string(severity), 0};
}

// A built-in rule's constants, returned by the four accessors.
struct RuleInfo {
  std::string_view name;
  std::string_view category;
  std::string_view severity;
  std::string_view description;
};

// The constant half of a built-in rule; the rule classes add Check and hold
// no data of their own.
template <const RuleInfo& Info>
class BuiltinRule : public LinterRule {
 public:
  RuleCategory Category() const override { return RuleCategory(Info.category); }
  std::string Description() const override { return std::string(Info.description); }
  std::string Name() const override { return std::string(Info.name); }
  std::string Severity() const override { return std::string(Info.severity); }
};

}  // namespace planwarden::linter

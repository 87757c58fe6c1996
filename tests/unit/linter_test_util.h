// Helpers for the linter tests: issues as one-line strings, and rules built
// from their fields.
#pragma once

#include <string>
#include <vector>

#include "linter/linter.h"
#include "policy/policy.h"

namespace planwarden::linter::testing {

// "severity [RuleName] Message", with " @N" appended if Line is not 0.
inline std::string Dump(const Issue& i) {
  std::string s = i.Severity + " [" + i.RuleName + "] " + i.Message;
  if (i.Line != 0) s += " @" + std::to_string(i.Line);
  return s;
}

inline std::vector<std::string> Dump(const std::vector<Issue>& issues) {
  std::vector<std::string> out;
  for (const Issue& i : issues) out.push_back(Dump(i));
  return out;
}

inline policy::Rule MakeRule(std::string name, std::string condition,
                             std::string deny_message = "Denied.",
                             std::string description = "A rule description.") {
  policy::Rule r;
  r.Name = std::move(name);
  r.Condition = std::move(condition);
  r.DenyMessage = std::move(deny_message);
  r.Description = std::move(description);
  return r;
}

// Runs one rule's Check with the default settings; a check error fails.
inline std::vector<std::string> RunCheck(const LinterRule& rule, const policy::Rule& r,
                                         std::string_view stage = "pre_plan",
                                         LinterConfig config = DefaultLinterConfig()) {
  CheckResult c = rule.Check(r, stage, config);
  if (c.err) return {"check error: " + c.err.message()};
  return Dump(c.issues);
}

}  // namespace planwarden::linter::testing

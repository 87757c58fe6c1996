// Comparing what happened with what a case expects, and what the cases of a
// policy leave untested.
#include <algorithm>

#include "testrunner/explain.h"
#include "testrunner/runner.h"
#include "text/quote.h"
#include "types/app_error.h"

namespace planwarden::testrunner {

namespace {

bool has(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// A case that expects an error, against the error that came or the stage
// that ran to its end.
void judgeError(const TestCase& c, const types::Error& err, const std::vector<std::string>& failed,
                std::vector<std::string>* details) {
  // The expectation as one text, which heads either complaint below, such as "expected error E
  // containing "x"".
  std::string want = "expected error " + c.error_code;
  if (!c.error_contains.empty()) want += " containing " + text::Quote(c.error_contains);
  // A null error means the stage completed, so the rules that failed are listed instead.
  if (!err) {
    details->push_back(want + ", but the stage ran to its end; failed: " + NameList(failed));
    return;
  }
  const auto* app = types::errorAs<types::AppError>(err);
  const std::vector<std::string> described = DescribeError(err);
  // The code matches only an AppError's Code, so any other error type fails the check. The text is
  // searched over the whole description, rule, file and cause included. An empty error_contains
  // always matches, since find("") returns 0.
  const bool code_ok = app != nullptr && app->Code == c.error_code;
  const bool text_ok = joined(described).find(c.error_contains) != std::string::npos;
  if (code_ok && text_ok) return;
  details->push_back(want + ", got:");
  for (const std::string& l : described) details->push_back("\t" + l);
}

}  // namespace

void PolicyRunner::judge(const TestCase& c, size_t stage, const Happened& h,
                         std::vector<std::string>* details) {
  std::vector<std::string> failed;
  for (const types::Violation& v : h.violations) failed.push_back(v.RuleName);
  // Coverage counts only stage runs that ended without error, so a load, parse or evaluation error
  // leaves seen_ unchanged.
  if (!h.err) record(stage, failed);
  // A case that expects an error is judged on the error alone; its fails and messages are not
  // compared.
  if (c.expects_error) return judgeError(c, h.err, failed, details);
  if (h.err) {
    details->push_back("error:");
    for (const std::string& l : DescribeError(h.err)) details->push_back("\t" + l);
    return;
  }
  // Checks in two directions: first each expected rule that did not fail, then each violation the
  // case did not expect, whose deny message is split over detail lines.
  for (const std::string& want : c.fails) {
    if (!has(failed, want)) details->push_back(want + ": passed, expected to fail");
  }
  for (const types::Violation& v : h.violations) {
    if (has(c.fails, v.RuleName)) continue;
    appendText(*details, v.RuleName + ": failed, expected to pass; deny message: ", v.DenyMessage);
  }
  for (const ExpectedMessage& m : c.messages) {
    for (const types::Violation& v : h.violations) {
      // A message expectation is checked only against violations of its rule that occurred, so if
      // that rule passed, nothing is added here. Each violation of the rule whose message lacks
      // the text adds its own item.
      if (v.RuleName != m.rule || v.DenyMessage.find(m.text) != std::string::npos) continue;
      appendText(*details,
                 v.RuleName + ": the deny message lacks " + text::Quote(m.text) + "; it reads: ",
                 v.DenyMessage);
    }
  }
}

namespace {

// The failed rules, expected against actual, in rule order: "- a" expected
// but passed, "+ b" failed but not expected, "  c" both.
std::vector<std::string> ruleDiff(const TestCase& c, const std::vector<policy::Rule>& rules,
                                  const std::vector<std::string>& failed) {
  std::vector<std::string> out{"failed rules, expected (-) against actual (+):"};
  for (const policy::Rule& rule : rules) {
    const bool want = has(c.fails, rule.Name), got = has(failed, rule.Name);
    // For example, expected {a, b} and failed {b, c}, with rules in the order a, b, c, give "\t-
    // a", "\t  b" and "\t+ c".
    if (want || got)
      out.push_back(std::string("\t") + (want && got ? "  " : want ? "- " : "+ ") + rule.Name);
  }
  // When no rule is on either side, only the header remains, extended to say so.
  if (out.size() == 1) out.back() += " none on either side";
  return out;
}

// The deny messages a case expects, against those that came.
std::vector<std::string> messageDiff(const TestCase& c,
                                     const std::vector<types::Violation>& violations) {
  std::vector<std::string> out;
  for (const ExpectedMessage& m : c.messages) {
    for (const types::Violation& v : violations) {
      if (v.RuleName != m.rule || v.DenyMessage.find(m.text) != std::string::npos) continue;
      // The header is added at the first mismatch, so a case whose messages all matched adds no
      // section.
      if (out.empty()) out.push_back("deny messages, expected (-) against actual (+):");
      out.push_back("\t- " + m.rule + ": containing " + text::Quote(m.text));
      out.push_back("\t+ " + m.rule + ": " + text::Quote(v.DenyMessage));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> PolicyRunner::explain(
    const TestCase& c, size_t stage, value::Value root,
    const std::vector<types::Violation>& violations) const {
  std::vector<std::string> failed;
  for (const types::Violation& v : violations) failed.push_back(v.RuleName);
  const std::vector<policy::Rule>& rules = policy_->Stage(stage);
  std::vector<std::string> out;
  // With explain_, the full rule and message diffs come before the per-rule explanations.
  if (explain_) {
    out = ruleDiff(c, rules, failed);
    for (std::string& l : messageDiff(c, violations)) out.push_back(std::move(l));
  }
  constexpr size_t kFullLines = 300;
  for (size_t i = 0; i < rules.size(); ++i) {
    const policy::Rule& rule = rules[i];
    // Only rules whose verdict differs from the case's are explained: those expected to fail that
    // passed, and those that failed unexpectedly.
    if (has(c.fails, rule.Name) == has(failed, rule.Name)) continue;
    // Maps a line and column within rule i's condition text to its position in the policy file.
    auto locate = [&](int line, int column) {
      return positions_.Locate(stage, i, policy::RuleText::kCondition, line, column);
    };
    const Explanation e = ExplainCondition(rule, root, kFullLines, locate);
    // !explain_ asks for the short form, so only with explain_ are the details given in full.
    for (std::string& l : ExplainDetails(rule.Name, e, !explain_)) out.push_back(std::move(l));
  }
  return out;
}

std::vector<CoverageGap> PolicyRunner::Coverage() const {
  std::vector<CoverageGap> out;
  for (size_t s = 0; s < seen_.size(); ++s) {
    // Stages no completed run reached are skipped, so their rules raise no gap.
    if (!seen_[s].tested) continue;
    const std::vector<policy::Rule>& rules = policy_->Stage(s);
    for (size_t i = 0; i < rules.size(); ++i) {
      // A rule that was marked failed in some case and passed in another gives no gap; one marked
      // only passed is reported as never failed.
      const bool never_failed = !seen_[s].failed[i], never_passed = !seen_[s].passed[i];
      if (never_failed || never_passed) {
        out.push_back(
            {std::string(policy::kStageKeys[s]), rules[i].Name, never_failed, never_passed});
      }
    }
  }
  return out;
}

std::string RuleLabel(const policy::Policy& policy, size_t stage, const std::string& name) {
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    if (s == stage) continue;
    for (const policy::Rule& r : policy.Stage(s)) {
      // The label names the stage being reported, not the other stage that shares the name.
      if (r.Name == name) return name + " (" + std::string(policy::kStageKeys[stage]) + ")";
    }
  }
  return name;
}

std::vector<PolicyRunner::ReportedMiss> PolicyRunner::FieldMisses(bool unread) const {
  std::vector<ReportedMiss> out;
  // tracker_ is null when the policy failed to load, so there are no misses to report.
  if (tracker_ == nullptr) return out;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    for (const FieldTracker::RuleMiss& m : tracker_->Misses(s)) {
      // One tracker list holds both kinds of miss; unread selects which kind is returned.
      if (m.miss.unread != unread) continue;
      // The tracker's line and column are relative to the rule's template text; positions_ turns
      // them into a place in the policy file.
      const policy::FilePosition at =
          positions_.Locate(s, m.index, TextOf(m.which), m.miss.line, m.miss.column);
      out.push_back(
          {RuleLabel(*policy_, s, m.rule) + ": " + DescribeMiss(TemplateLabel(m.which), at, m.miss),
           at});
    }
  }
  return out;
}

std::vector<PolicyRunner::ReportedMiss> PolicyRunner::UnknownReads() const {
  std::vector<ReportedMiss> out;
  // As in FieldMisses, a policy that failed to load gives an empty list.
  if (tracker_ == nullptr) return out;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    for (const FieldTracker::RuleUnknown& u : tracker_->Unknowns(s)) {
      const policy::FilePosition at =
          positions_.Locate(s, u.index, TextOf(u.which), u.at.line, u.at.column);
      out.push_back({RuleLabel(*policy_, s, u.rule) + ": " +
                         DescribeUnknown(TemplateLabel(u.which), at, u.at, u.address, u.input),
                     at});
    }
  }
  return out;
}

}  // namespace planwarden::testrunner

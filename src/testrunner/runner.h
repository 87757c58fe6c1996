// Running the cases of one policy: each case's document goes through the
// same loading and evaluation as a stage command, and what happened is
// compared with what the case expects. Across the cases the runner keeps
// which rules were seen failing and passing, and what their field
// references found (field_misses.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "policy/policy.h"
#include "policy/positions.h"
#include "testrunner/field_misses.h"
#include "testrunner/test_file.h"
#include "types/result.h"
#include "types/violation.h"
#include "value/value.h"

namespace planwarden::testrunner {

struct CaseResult {
  bool passed = false;
  // For a failed case: what was expected and what happened, one item per
  // line, without indentation; continuation lines of a deny message or an
  // error start with a tab.
  std::vector<std::string> details;
  double seconds = 0;
};

// A rule that no case saw failing or no case saw passing.
struct CoverageGap {
  std::string stage;
  std::string rule;
  bool never_failed = false;
  bool never_passed = false;
};

class PolicyRunner {
 public:
  // Loads the policy at `path` (an error is reported by each case). A
  // failed case tells why each rule whose verdict differed came out as it
  // did: in a few lines, or with `explain` in full, with a diff of what was
  // expected against what happened.
  explicit PolicyRunner(std::string path, bool explain = false);
  PolicyRunner(const PolicyRunner&) = delete;
  PolicyRunner& operator=(const PolicyRunner&) = delete;

  const std::string& path() const { return path_; }
  CaseResult Run(const TestFile& file, const TestCase& c);

  // For the stages some case evaluated, in stage order, rules in file order.
  std::vector<CoverageGap> Coverage() const;
  // "rule: condition line 22:7: .a.b", the position the policy file's: the
  // references that missed a key no input held, or (unread) those read in
  // no input.
  struct ReportedMiss {
    std::string text;
    policy::FilePosition at;
  };
  std::vector<ReportedMiss> FieldMisses(bool unread = false) const;
  // "rule: condition line 22:7: .change.after.x of a.b is unknown until
  // apply in p.json"
  std::vector<ReportedMiss> UnknownReads() const;
  // The keys of the policy file the loader passes over, one notice each:
  // "p.yaml:4: unknown key "descripton" in a rule of pre_plan (did you mean
  // "description"?)". They do not fail the run.
  const std::vector<std::string>& Notices() const { return notices_; }

 private:
  struct Seen {
    bool tested = false;
    std::vector<bool> failed, passed;
  };
  // The stage of a case, or an explanation of why it has none.
  bool stageOf(const TestFile& file, const TestCase& c, size_t* stage, std::string* why) const;
  bool checkNames(const TestCase& c, size_t stage, std::vector<std::string>* details) const;
  void record(size_t stage, const std::vector<std::string>& failed);
  void noteUnknownKeys();
  // What a stage run ended with: an error, or the violations.
  struct Happened {
    types::Error err;
    std::vector<types::Violation> violations;
  };
  void judge(const TestCase& c, size_t stage, const Happened& h, std::vector<std::string>* details);
  // Why the rules whose verdict differs from the case's came out as they did.
  std::vector<std::string> explain(const TestCase& c, size_t stage, value::Value root,
                                   const std::vector<types::Violation>& violations) const;

  std::string path_;
  bool explain_ = false;
  types::Error load_error_;
  std::shared_ptr<const policy::Policy> policy_;
  std::unique_ptr<FieldTracker> tracker_;
  policy::PolicyPositions positions_;
  std::vector<Seen> seen_;  // per stage
  std::vector<std::string> notices_;
};

// A rule's name as reports show it: with its stage, "kind (pre_apply)",
// when another stage of the policy has a rule of the same name.
std::string RuleLabel(const policy::Policy& policy, size_t stage, const std::string& name);

// A text as detail lines behind `head`: the first line as it is, the
// others behind a tab.
void appendText(std::vector<std::string>& out, std::string_view head, std::string_view text);
// "a, b, c", or "none".
std::string NameList(const std::vector<std::string>& names);

// An error's text, then the rule it concerns and the cause it carries (which
// the stage commands never print), one item per line.
std::vector<std::string> DescribeError(const types::Error& err);

}  // namespace planwarden::testrunner

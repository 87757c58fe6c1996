/*
 * Runs one test case against a loaded policy and turns what happened into detail lines. The
 * constructor loads the policy once and keeps any load error, which every case then reports. It
 * also prepares the field tracker, the template positions, one coverage slot per stage and notices
 * of unknown keys. Run picks the stage, checks the expected rule names, then parses and evaluates
 * the input between the tracker's BeginCase and EndCase. It hands the outcome to judge, which
 * records coverage, and adds explanations only to a failed case.
 */
#include "testrunner/runner.h"

#include <algorithm>
#include <chrono>

#include "config/config.h"
#include "evaluator/evaluator.h"
#include "files/read_file.h"
#include "parser/json.h"
#include "text/quote.h"
#include "types/app_error.h"

namespace planwarden::testrunner {

using types::Error;

// Splits on '\n' and puts head before the first line and a tab before each later one. An empty
// text still yields one item, head alone. A trailing newline adds no empty item, so "a\nb\n" gives
// head+"a" and "\tb".
void appendText(std::vector<std::string>& out, std::string_view head, std::string_view text) {
  size_t start = 0;
  bool first = true;
  do {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    std::string item(first ? head : "\t");
    item += line;
    out.push_back(std::move(item));
    first = false;
    start = end == std::string_view::npos ? end : end + 1;
  } while (start != std::string_view::npos && start < text.size());
}

std::string NameList(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

std::vector<std::string> DescribeError(const Error& err) {
  std::vector<std::string> out;
  appendText(out, "", err.message());
  // Only an AppError adds a rule, a file and a cause; any other error gives its message lines
  // alone.
  const auto* app = types::errorAs<types::AppError>(err);
  if (app == nullptr) return out;
  if (!app->RuleName.empty()) out.push_back("rule: " + app->RuleName);
  if (!app->Filename.empty()) out.push_back("file: " + app->Filename);
  if (app->Cause) appendText(out, "cause: ", app->Cause.message());
  return out;
}

PolicyRunner::PolicyRunner(std::string path, bool explain)
    : path_(std::move(path)), explain_(explain) {
  auto loaded = config::Load(path_);
  // A failed load leaves policy_ and tracker_ null. Run then reports load_error_ for each case
  // instead of evaluating, and FieldMisses and UnknownReads return nothing.
  if (!loaded) {
    load_error_ = types::Wrap("failed to load policy: ", loaded.error());
    return;
  }
  // Kept for the process: an execution abandoned at the time limit may
  // still read the rules' texts.
  policy_ = std::make_shared<const policy::Policy>(std::move(*loaded));
  tracker_ = std::make_unique<FieldTracker>(*policy_);
  // The file just loaded, read again for where its templates are written.
  if (auto bytes = files::ReadFile(path_)) {
    if (auto positions = policy::PolicyPositions::Read(bytes->view())) {
      positions_ = std::move(*positions);
    }
  }
  // One Seen per stage key, so record and Coverage can index seen_ by the same stage number
  // Stage() takes.
  seen_.resize(policy::kStageKeys.size());
  noteUnknownKeys();
}

void PolicyRunner::noteUnknownKeys() {
  auto bytes = files::ReadFile(path_);
  if (!bytes) return;  // read a moment ago; a file gone since has nothing to say
  for (const config::UnknownKey& k : config::UnknownKeys(bytes->view())) {
    std::string n = path_ + ":" + std::to_string(k.line) + ": unknown key " + text::Quote(k.key) +
                    (k.stage.empty() ? " at the top level" : " in a rule of " + k.stage) +
                    ", passed over";
    if (!k.nearest.empty()) n += " (did you mean " + text::Quote(k.nearest) + "?)";
    notices_.push_back(std::move(n));
  }
}

bool PolicyRunner::stageOf(const TestFile& file, const TestCase& c, size_t* stage,
                           std::string* why) const {
  // A stage named on the case overrides the one named on the file.
  const std::string& given = !c.stage.empty() ? c.stage : file.stage;
  if (!given.empty()) {
    *stage = policy::StageIndex(given);
    if (!policy_->Stage(*stage).empty()) return true;
    *why = "the policy has no " + given + " rules: the stage command prints \"No '" + given +
           "' stage defined in policy file. Skipping checks.\" and exits with status 1";
    return false;
  }
  // With no stage named, the case runs the only stage that has rules. *stage ends at the last
  // stage with rules but counts only when exactly one has rules, so a policy with rules in two
  // stages needs an explicit stage.
  std::vector<std::string> with_rules;
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    if (!policy_->Stage(s).empty()) {
      with_rules.emplace_back(policy::kStageKeys[s]);
      *stage = s;
    }
  }
  if (with_rules.size() == 1) return true;
  *why = with_rules.empty() ? "the policy has no rules"
                            : "the policy has rules for " + NameList(with_rules) +
                                  ": say which stage the case runs (stage: ...)";
  return false;
}

bool PolicyRunner::checkNames(const TestCase& c, size_t stage,
                              std::vector<std::string>* details) const {
  const std::vector<policy::Rule>& rules = policy_->Stage(stage);
  // Each name the case expects to fail must be a rule of the chosen stage; each unknown name adds
  // one detail line citing the case's fails line.
  for (const std::string& name : c.fails) {
    const bool known = std::any_of(rules.begin(), rules.end(),
                                   [&](const policy::Rule& r) { return r.Name == name; });
    if (!known) {
      details->push_back("line " + std::to_string(c.fails_line) + ": no rule " + text::Quote(name) +
                         " among the " + std::string(policy::kStageKeys[stage]) + " rules of " +
                         path_);
    }
  }
  // details is empty when Run calls this, so true means every name was found.
  return details->empty();
}

void PolicyRunner::record(size_t stage, const std::vector<std::string>& failed) {
  const std::vector<policy::Rule>& rules = policy_->Stage(stage);
  Seen& s = seen_[stage];
  s.tested = true;
  // resize keeps the marks left by earlier cases, so the flags accumulate over every recorded case
  // of this stage.
  s.failed.resize(rules.size());
  s.passed.resize(rules.size());
  // Violations come in rule order.
  size_t next = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    // The cursor relies on violations following rule order. For example, rules a, b, c with failed
    // {b} mark a passed, b failed (next becomes 1) and c passed.
    const bool f = next < failed.size() && failed[next] == rules[i].Name;
    if (f) ++next;
    (f ? s.failed : s.passed)[i] = true;
  }
}

CaseResult PolicyRunner::Run(const TestFile& file, const TestCase& c) {
  const auto start = std::chrono::steady_clock::now();
  CaseResult r;
  Happened h;
  std::vector<std::string> why;  // of the verdicts that differ
  size_t stage = 0;
  std::string no_stage;
  // Each branch leaves either a detail line, which skips judge below, or a Happened holding an
  // error or violations.
  if (load_error_) {
    h.err = load_error_;
  } else if (!stageOf(file, c, &stage, &no_stage)) {
    r.details.push_back(no_stage);
  } else if (checkNames(c, stage, &r.details)) {
    auto doc = c.input_kind == InputKind::kFile ? parser::ParseJSON(c.input)
                                                : parser::ParseJSONBytes(c.input);
    if (!doc) {
      h.err = types::Wrap("failed to parse input: ", doc.error());
    } else {
      evaluator::Evaluator eval(*policy_);
      eval.setFieldWatches(tracker_.get());
      tracker_->BeginCase((*doc)->Root(), c.input_kind == InputKind::kFile
                                              ? c.input_as_written
                                              : "the document of " + file.path + ":" +
                                                    std::to_string(c.line));
      evaluator::Outcome o = eval.Evaluate({(*doc)->Root(), *doc}, policy::kStageKeys[stage]);
      // The tracker counts every rule of the stage as evaluated, unless the error names a rule;
      // then it counts the rules up to and including that one, so an error from the third rule
      // gives 3.
      size_t evaluated = policy_->Stage(stage).size();
      if (o.err) {
        const auto* app = types::errorAs<types::AppError>(o.err);
        const auto& rules = policy_->Stage(stage);
        for (size_t i = 0; app != nullptr && i < rules.size(); ++i) {
          if (rules[i].Name == app->RuleName) {
            evaluated = i + 1;
            break;
          }
        }
        h.err = types::Wrap("policy evaluation failed: ", o.err);
      }
      tracker_->EndCase(stage, evaluated);
      // Explanations are built only for a completed run of a case that expects no error, and kept
      // only if the case fails.
      if (!o.err && !c.expects_error) why = explain(c, stage, (*doc)->Root(), o.violations);
      h.violations = std::move(o.violations);
    }
  }
  // A case stopped by stageOf or checkNames skips judge, so it records no coverage.
  if (r.details.empty()) judge(c, stage, h, &r.details);
  r.passed = r.details.empty();
  if (!r.passed) r.details.insert(r.details.end(), why.begin(), why.end());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

}  // namespace planwarden::testrunner

#include "cli/lint_action.h"

#include <exception>
#include <string_view>

#include "files/list_directory.h"
#include "linter/linter.h"
#include "text/workflow_fence.h"
#include "types/debug.h"

namespace planwarden::cli {

namespace {

// The report entry of one file with at least one issue.
struct fileIssues {
  std::string filename;
  std::vector<linter::Issue> issues;
};

bool isPolicyName(std::string_view name) {
  return name.ends_with(".yml") || name.ends_with(".yaml") || name.ends_with(".hcl");
}

// The names of the directory's entries that are taken for linting, in
// ascending byte order. A symbolic link that points at a directory is taken
// (and then fails to lint).
types::Result<std::vector<std::string>> policyEntries(const std::string& dir) {
  auto entries = files::ListDirectory(dir);
  if (!entries) return types::Unexpected(entries.error());
  std::vector<std::string> taken;
  for (files::DirectoryEntry& e : *entries) {
    if (!e.is_directory && isPolicyName(e.name)) taken.push_back(std::move(e.name));
  }
  return taken;
}

// Issue messages quote the policy, which is under review as much as a plan:
// the report goes out through text::ForLog, in one piece.
int printReport(const std::vector<fileIssues>& report, std::ostream& out) {
  if (report.empty()) {
    out << "No linting issues found.\n";
    return 0;
  }
  std::string text = "Linting issues found:\n";
  for (const fileIssues& f : report) {
    text += "\nFile: " + f.filename + "\n";
    for (const linter::Issue& i : f.issues) text += "- " + i.RuleName + ": " + i.Message + "\n";
  }
  out << text::ForLog(text);
  return 1;
}

// Directory mode. A file that cannot be linted is reported at once and makes
// the run fail even when the other files are clean.
types::Result<int> lintDirectory(const std::string& dir, std::ostream& out) {
  auto entries = policyEntries(dir);
  if (!entries)
    return types::Unexpected(types::Wrap("failed to read directory: ", entries.error()));
  std::vector<fileIssues> report;
  bool any_failed = false;
  for (const std::string& name : *entries) {
    auto issues = linter::LintPolicyFile(dir + "/" + name, files::Accept::kFilesOnly);
    if (!issues) {
      out << text::ForLog("Error linting " + name + ": " + issues.error().message() + "\n");
      out.flush();
      types::DebugLogCause(types::Wrap(name + ": ", issues.error()));
      any_failed = true;
      continue;
    }
    if (!issues->empty()) report.push_back({name, std::move(*issues)});
  }
  const int status = printReport(report, out);
  return any_failed ? 1 : status;
}

types::Result<int> lintFile(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 1) {
    return types::Unexpected(
        types::MakeError("requires a policy file argument when --dir is not specified"));
  }
  auto issues = linter::LintPolicyFile(args[0]);
  if (!issues) return types::Unexpected(types::Wrap("lint failed: ", issues.error()));
  std::vector<fileIssues> report;
  if (!issues->empty()) report.push_back({args[0], std::move(*issues)});
  return printReport(report, out);
}

}  // namespace

types::Result<int> runLint(const std::vector<std::string>& args, const std::string& dir,
                           std::ostream& out) {
  try {
    types::Result<void> ready = linter::Init();
    if (!ready) return types::Unexpected(ready.error());
    return dir.empty() ? lintFile(args, out) : lintDirectory(dir, out);
  } catch (const std::exception& e) {
    return types::Unexpected(types::MakeError(std::string("internal failure: ") + e.what()));
  }
}

}  // namespace planwarden::cli

#include "cli/lint_action.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

#include "linter/linter.h"

namespace planwarden::cli {

namespace {

// The linter's tables and registry exist before the command line is read;
// a broken built-in pattern ends the process here, before any output.
const bool kLinterReady = (linter::Init(), true);

// The report entry of one file with at least one issue.
struct fileIssues {
  std::string filename;
  std::vector<linter::Issue> issues;
};

std::string systemText(int err) {
  char buf[256];
  std::string s = strerror_r(err, buf, sizeof buf);  // GNU variant
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool isPolicyName(std::string_view name) {
  return name.ends_with(".yml") || name.ends_with(".yaml") || name.ends_with(".hcl");
}

// The names of the directory's entries that are taken for linting, in
// ascending byte order. A symbolic link is judged by itself, so one that
// points at a directory is taken (and then fails to lint).
types::Result<std::vector<std::string>> policyEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr)
    return types::Unexpected(types::MakeError("open " + dir + ": " + systemText(errno)));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  const int read_err = errno;
  ::closedir(d);
  if (read_err != 0) {
    return types::Unexpected(types::MakeError("read " + dir + ": " + systemText(read_err)));
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> taken;
  for (std::string& name : names) {
    struct stat st;
    const std::string path = dir + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (isPolicyName(name)) taken.push_back(std::move(name));
  }
  return taken;
}

int printReport(const std::vector<fileIssues>& report, std::ostream& out) {
  if (report.empty()) {
    out << "No linting issues found.\n";
    return 0;
  }
  out << "Linting issues found:\n";
  for (const fileIssues& f : report) {
    out << "\nFile: " << f.filename << "\n";
    for (const linter::Issue& i : f.issues) out << "- " << i.RuleName << ": " << i.Message << "\n";
  }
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
      out << "Error linting " << name << ": " << issues.error().message() << "\n";
      out.flush();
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
  (void)kLinterReady;
  try {
    return dir.empty() ? lintFile(args, out) : lintDirectory(dir, out);
  } catch (const std::exception& e) {
    return types::Unexpected(types::MakeError(std::string("internal failure: ") + e.what()));
  }
}

}  // namespace planwarden::cli

#include "testrunner/suite.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "files/list_directory.h"
#include "testrunner/junit.h"
#include "testrunner/runner.h"
#include "testrunner/test_file.h"
#include "text/workflow_fence.h"

namespace planwarden::testrunner {

namespace {

bool isTestFileName(std::string_view name) {
  return name.ends_with("_test.yaml") || name.ends_with("_test.yml");
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Every test file below dir, depth first in name order, without recursion.
void walk(const std::string& top, Found& found) {
  std::vector<std::string> dirs = {top};
  while (!dirs.empty()) {
    const std::string dir = dirs.back();
    dirs.pop_back();
    auto entries = files::ListDirectory(dir);
    if (!entries) {
      found.errors.push_back({dir, dir + ": " + entries.error().message()});
      continue;
    }
    std::vector<std::string> subdirs;
    for (const files::DirectoryEntry& e : *entries) {
      if (e.is_directory) {
        if (!e.name.starts_with(".")) subdirs.push_back(join(dir, e.name));
      } else if (isTestFileName(e.name) && files::IsRegularFile(join(dir, e.name))) {
        found.files.push_back(join(dir, e.name));
      }
    }
    dirs.insert(dirs.end(), subdirs.rbegin(), subdirs.rend());
  }
}

// A policy path as the report shows it, and the key that groups test files
// naming the same file in different ways.
std::string shown(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}
std::string identity(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? shown(path) : p.string();
}

void appendDetails(std::string& out, const std::vector<std::string>& details) {
  for (const std::string& d : details) {
    out += d.starts_with("\t") ? "        " + d.substr(1) : "    " + d;
    out += '\n';
  }
}

struct Totals {
  size_t passed = 0, failed = 0;
};

// The cases of one policy, from every test file that names it.
struct PolicyGroup {
  std::string policy;
  std::vector<const TestFile*> files;
};

class Suite {
 public:
  Suite(const SuiteOptions& options, std::ostream& out) : options_(options), out_(out) {}

  int Run() {
    const Found found =
        FindTestFiles(options_.paths.empty() ? std::vector<std::string>{"."} : options_.paths);
    for (const Found::Unreadable& e : found.errors) invalid(e.message, e.path);
    readAll(found.files);
    for (const PolicyGroup& g : groups_) runGroup(g);
    if (totals_.passed + totals_.failed == 0) {
      out_ << (found.files.empty() && found.errors.empty() ? "no test files (*_test.yaml) found\n"
                                                           : "no case to run\n");
      ++totals_.failed;
    }
    // The summary stays the last line: a report that cannot be written is
    // told (and counted) before it.
    if (!options_.junit_path.empty() && !writeJUnit()) ++totals_.failed;
    out_ << totals_.passed << " passed, " << totals_.failed << " failed\n";
    return totals_.failed == 0 ? 0 : 1;
  }

 private:
  // Case names, deny messages and paths come from the files under test: each
  // block of the report goes out through text::ForLog, so that one fence,
  // when needed, holds a block whole while the report still appears case by
  // case.
  void print(const std::string& block) { out_ << text::ForLog(block); }

  void invalid(const std::string& message, const std::string& file) {
    print("FAIL " + message + "\n");
    ++totals_.failed;
    junit_.push_back({file, {{"(test file)", file, file, 0, 0, true, true, {message}}}});
  }

  void readAll(const std::vector<std::string>& paths) {
    std::map<std::string, size_t> by_policy;
    for (const std::string& path : paths) {
      auto file = ReadTestFile(path);
      if (!file) {
        invalid(file.error().message(), path);
        continue;
      }
      tests_.push_back(std::make_unique<TestFile>(std::move(*file)));
      const TestFile* f = tests_.back().get();
      auto [it, fresh] = by_policy.emplace(identity(f->policy), groups_.size());
      if (fresh) groups_.push_back({shown(f->policy), {}});
      groups_[it->second].files.push_back(f);
    }
  }

  void runGroup(const PolicyGroup& g) {
    PolicyRunner runner(g.policy, options_.explain);
    size_t ran = 0;
    for (const TestFile* f : g.files) {
      JUnitSuite suite{f->path, {}};
      for (const TestCase& c : f->cases) {
        if (options_.select != nullptr && !options_.select->Search(c.name)) continue;
        ++ran;
        const CaseResult r = runner.Run(*f, c);
        print(CaseBlock(f->path, c, r));
        if (options_.on_case) options_.on_case(f->path, c, r);
        ++(r.passed ? totals_.passed : totals_.failed);
        suite.cases.push_back(
            {c.name, f->path, f->path, c.line, r.seconds, !r.passed, false, r.details});
      }
      if (!suite.cases.empty()) junit_.push_back(std::move(suite));
    }
    if (ran > 0) untested(runner);
  }

  // The policy's keys no reader knows (notices), the rules the cases never
  // saw fail or pass, and the field references that never found their key:
  // printed as a block each, and the last two in the JUnit report as a
  // testcase each (failed when they fail the run).
  void untested(const PolicyRunner& runner) {
    if (!runner.Notices().empty()) {
      std::string block;
      for (const std::string& n : runner.Notices()) block += "notice: " + n + "\n";
      print(block);
    }
    std::vector<std::string> gaps;
    for (const CoverageGap& g : runner.Coverage()) {
      gaps.push_back(g.stage + " " + g.rule + ": " +
                     (g.never_failed && g.never_passed ? "never evaluated"
                      : g.never_failed                 ? "never seen failing"
                                                       : "never seen passing"));
    }
    // Each line of a block, with the line of the policy file it is about.
    struct Lines {
      std::vector<std::string> text;
      std::vector<int> at;
    };
    auto collect = [](const std::vector<PolicyRunner::ReportedMiss>& from, const char* tail) {
      Lines out;
      for (const PolicyRunner::ReportedMiss& m : from) {
        out.text.push_back(m.text + tail);
        out.at.push_back(static_cast<int>(m.at.line));
      }
      return out;
    };
    const Lines misses = collect(runner.FieldMisses(), " was never present in any input");
    // Not typos: each key is in an input, or may be, where no case read it.
    const Lines unread = collect(runner.FieldMisses(true), " was read in no input");
    const Lines unknown = collect(runner.UnknownReads(), "");
    const std::string coverage = "coverage of " + runner.path();
    const std::string fields = "field misses in " + runner.path();
    const std::string unknowns = "unknown values in " + runner.path();
    section(coverage, gaps, options_.require_coverage);
    section(fields, misses.text, options_.require_coverage);
    section("fields read in no input in " + runner.path(), unread.text, false);
    section(unknowns, unknown.text, options_.fail_on_unknown);
    JUnitSuite suite{"coverage", {}};
    for (const std::string& g : gaps) {
      suite.cases.push_back(gapCase(coverage, runner.path(), g, 0, options_.require_coverage));
    }
    for (size_t i = 0; i < misses.text.size(); ++i) {
      suite.cases.push_back(
          gapCase(fields, runner.path(), misses.text[i], misses.at[i], options_.require_coverage));
    }
    for (size_t i = 0; i < unknown.text.size(); ++i) {
      suite.cases.push_back(gapCase(unknowns, runner.path(), unknown.text[i], unknown.at[i],
                                    options_.fail_on_unknown));
    }
    if (!suite.cases.empty()) junit_.push_back(std::move(suite));
  }

  JUnitCase gapCase(const std::string& classname, const std::string& policy,
                    const std::string& text, int line, bool fails) const {
    return {text,   classname,
            policy, line,
            0,      fails,
            false,  fails ? std::vector<std::string>{text} : std::vector<std::string>{}};
  }

  void section(const std::string& title, const std::vector<std::string>& lines, bool fails) {
    if (lines.empty()) return;
    std::string block = (fails ? "FAIL " : "") + title + ":\n";
    appendDetails(block, lines);
    print(block);
    if (fails) ++totals_.failed;
  }

  bool writeJUnit() {
    std::ofstream f(options_.junit_path, std::ios::binary | std::ios::trunc);
    f << JUnitXml(junit_);
    f.close();
    if (f) return true;
    out_ << "cannot write the JUnit report to " << options_.junit_path << "\n";
    return false;
  }

  const SuiteOptions& options_;
  std::ostream& out_;
  Totals totals_;
  std::vector<std::unique_ptr<TestFile>> tests_;
  std::vector<PolicyGroup> groups_;
  std::vector<JUnitSuite> junit_;
};

}  // namespace

std::string CaseBlock(const std::string& file, const TestCase& c, const CaseResult& r) {
  std::string block =
      (r.passed ? "ok   " : "FAIL ") + file + ":" + std::to_string(c.line) + ": " + c.name + "\n";
  appendDetails(block, r.details);
  return block;
}

Found FindTestFiles(const std::vector<std::string>& paths) {
  Found found;
  for (const std::string& p : paths) {
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status)) {
      found.errors.push_back({p, p + ": no such file or directory"});
    } else if (std::filesystem::is_directory(status)) {
      const size_t from = found.files.size();
      walk(p, found);
      std::sort(found.files.begin() + static_cast<std::ptrdiff_t>(from), found.files.end());
    } else {
      found.files.push_back(p);
    }
  }
  return found;
}

int RunSuite(const SuiteOptions& options, std::ostream& out) { return Suite(options, out).Run(); }

}  // namespace planwarden::testrunner

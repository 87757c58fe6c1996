// Watch mode: the suite once, then the cases that a change concerns, told
// only where their outcome changed.
#include "files/watch.h"

#include <filesystem>
#include <map>
#include <set>

#include "testrunner/suite.h"
#include "text/workflow_fence.h"

namespace planwarden::testrunner {

namespace {

// The key that tells a path apart however it is written.
std::string identity(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
}

std::string dirOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

class Watcher {
 public:
  Watcher(const SuiteOptions& options, std::ostream& out, files::ChangeWatch& watch)
      : options_(options), out_(out), watch_(watch) {}

  void Heard(const std::string& file, const TestCase& c, const CaseResult& r) {
    known_[{file, c.name}] = {r.passed, r.details};
  }

  // After the first run: what it read, and the directories to watch.
  void Seed() {
    const Found now = found();
    for (const Found::Unreadable& u : now.errors) unreadable_[u.path] = u.message;
    for (const std::string& path : now.files) {
      seen_.insert(identity(path));
      auto f = ReadTestFile(path);
      if (!f) {
        unreadable_[path] = f.error().message();
        watchDirOf(path);
        continue;
      }
      watchFiles(*f);
    }
  }

  // The cases `changed` concerns run again; their outcomes that changed are
  // printed, then the totals.
  void Rerun(const std::vector<std::string>& changed) {
    std::set<std::string> touched;
    for (const std::string& p : changed) touched.insert(identity(p));
    std::map<std::string, std::unique_ptr<PolicyRunner>> runners;
    std::set<std::string> files;
    size_t ran = 0;
    const Found now = found();
    std::set<std::string> broken;  // named paths that cannot be read
    for (const Found::Unreadable& u : now.errors) {
      broken.insert(u.path);
      std::string& before = unreadable_[u.path];
      if (before != u.message) {
        print("FAIL " + u.message + "\n");
        ++ran;
      }
      before = u.message;
    }
    for (const std::string& path : now.files) {
      files.insert(path);
      const bool fresh = seen_.insert(identity(path)).second;
      const bool file_changed = fresh || touched.count(identity(path)) > 0;
      auto f = ReadTestFile(path);
      if (!f) {
        std::string& before = unreadable_[path];
        if (before != f.error().message()) print("FAIL " + f.error().message() + "\n");
        before = f.error().message();
        forget(path, {});
        watchDirOf(path);
        if (file_changed) ++ran;
        continue;
      }
      if (unreadable_.erase(path) > 0) ++ran;
      watchFiles(*f);
      const bool policy_changed = touched.count(identity(f->policy)) > 0;
      std::set<std::string> names;
      for (const TestCase& c : f->cases) {
        names.insert(c.name);
        if (options_.select != nullptr && !options_.select->Search(c.name)) continue;
        const bool input_changed =
            c.input_kind == InputKind::kFile && touched.count(identity(c.input)) > 0;
        if (!file_changed && !policy_changed && !input_changed) continue;
        std::unique_ptr<PolicyRunner>& runner = runners[identity(f->policy)];
        if (runner == nullptr) runner = std::make_unique<PolicyRunner>(f->policy, options_.explain);
        tell(path, c, runner->Run(*f, c));
        ++ran;
      }
      if (file_changed) forget(path, names);
    }
    ran += dropGone(files);
    std::erase_if(unreadable_, [&](const auto& u) {
      return files.count(u.first) == 0 && broken.count(u.first) == 0;
    });
    if (ran > 0) totals();
  }

 private:
  // Test files that are gone take their cases with them: how many went.
  size_t dropGone(const std::set<std::string>& files) {
    size_t gone = 0;
    for (auto it = known_.begin(); it != known_.end();) {
      if (files.count(it->first.first) == 0) {
        it = known_.erase(it);
        ++gone;
      } else {
        ++it;
      }
    }
    return gone;
  }

  struct Outcome {
    bool passed = false;
    std::vector<std::string> details;
  };
  using CaseKey = std::pair<std::string, std::string>;  // test file, case name

  Found found() const {
    return FindTestFiles(options_.paths.empty() ? std::vector<std::string>{"."} : options_.paths);
  }

  void print(const std::string& block) { out_ << text::ForLog(block); }

  // A case's block, when its outcome is news: it failed for the first time,
  // or differently, or it passes again.
  void tell(const std::string& file, const TestCase& c, const CaseResult& r) {
    auto it = known_.find({file, c.name});
    const bool news = it == known_.end() ? !r.passed
                                         : it->second.passed != r.passed ||
                                               (!r.passed && it->second.details != r.details);
    if (news) print(CaseBlock(file, c, r));
    known_[{file, c.name}] = {r.passed, r.details};
  }

  // Drops the cases of `file` not in `keep`.
  void forget(const std::string& file, const std::set<std::string>& keep) {
    std::erase_if(known_, [&](const auto& k) {
      return k.first.first == file && keep.count(k.first.second) == 0;
    });
  }

  void totals() {
    size_t passed = 0, failed = unreadable_.size();
    for (const auto& [key, o] : known_) ++(o.passed ? passed : failed);
    out_ << passed << " passed, " << failed << " failed\n";
  }

  void watchDirOf(const std::string& path) { (void)watch_.Add(dirOf(path)); }

  void watchFiles(const TestFile& f) {
    watchDirOf(f.path);
    watchDirOf(f.policy);
    for (const TestCase& c : f.cases) {
      if (c.input_kind == InputKind::kFile) watchDirOf(c.input);
    }
  }

  const SuiteOptions& options_;
  std::ostream& out_;
  files::ChangeWatch& watch_;
  std::map<CaseKey, Outcome> known_;
  std::map<std::string, std::string> unreadable_;  // test file: its error
  std::set<std::string> seen_;                     // test files met so far
};

}  // namespace

int WatchSuite(const SuiteOptions& options, std::ostream& out) {
  // Before the first run starts any thread: the signals must reach the wait.
  auto watch = files::ChangeWatch::Open();
  if (!watch) {
    out << "cannot watch for changes: " << watch.error().message() << "\n";
    return 1;
  }
  Watcher w(options, out, **watch);
  SuiteOptions first = options;
  first.on_case = [&w](const std::string& file, const TestCase& c, const CaseResult& r) {
    w.Heard(file, c, r);
  };
  RunSuite(first, out);
  for (const std::string& p : options.paths) {
    if (std::filesystem::is_directory(p)) (void)(*watch)->Add(p);
  }
  if (options.paths.empty()) (void)(*watch)->Add(".");
  w.Seed();
  out.flush();
  for (;;) {
    auto changed = (*watch)->Wait();
    if (!changed) {
      out << "cannot watch for changes: " << changed.error().message() << "\n";
      return 1;
    }
    if ((*watch)->stopped()) return 0;
    w.Rerun(*changed);
    out.flush();
  }
}

}  // namespace planwarden::testrunner

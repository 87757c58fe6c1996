// A whole run of planwarden-test: finds the test files, runs their cases
// policy by policy, prints one line per case and what each policy leaves
// untested, the closing "N passed, M failed", and on request a JUnit report.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "testrunner/runner.h"
#include "testrunner/test_file.h"

namespace planwarden::testrunner {

struct SuiteOptions {
  std::vector<std::string> paths;              // files or directories; none: "."
  std::shared_ptr<const regex::Regex> select;  // cases by name; null: all
  bool require_coverage = false;               // untested rules and field misses fail
  bool fail_on_unknown = false;                // reads of values unknown until apply fail
  std::string junit_path;                      // empty: no JUnit report
  bool explain = false;                        // failed cases tell why in full
  // Told of each case run, after its block is printed (watch mode keeps
  // what it hears).
  std::function<void(const std::string& file, const TestCase&, const CaseResult&)> on_case;
};

// A case's block of the report: "ok   file:line: name" or "FAIL ..." with
// the details below it.
std::string CaseBlock(const std::string& file, const TestCase& c, const CaseResult& r);

// The test files a run takes: a file named on the command line as it is,
// and under a directory every regular file (or link to one) named
// *_test.yaml or *_test.yml, in byte order of their paths (a FIFO or device
// of such a name is passed over; hidden directories and symbolic links are
// not entered). A
// path that cannot be read is reported as an invalid test file.
struct Found {
  struct Unreadable {
    std::string path;
    std::string message;  // "<path>: <what>"
  };
  std::vector<std::string> files;
  std::vector<Unreadable> errors;
};
Found FindTestFiles(const std::vector<std::string>& paths);

// Runs the suite; returns the exit status (0: every case passed).
int RunSuite(const SuiteOptions& options, std::ostream& out);

// Runs the suite, then, each time a test file, a policy or an input file
// of it changes, reruns the cases it concerns and prints only the cases
// whose outcome changed (passed to failed, failed to passed, failing
// differently, a new case failing) and the new totals; until SIGINT or
// SIGTERM, which end it with status 0 (watch.cpp).
int WatchSuite(const SuiteOptions& options, std::ostream& out);

}  // namespace planwarden::testrunner

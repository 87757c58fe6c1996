// The JUnit XML report of a run, as CI systems read test results: one
// <testsuite> per test file with a <testcase> per case run, a <failure>
// for a failed case, an <error> for a test file that could not be read, and
// a "coverage" suite when untested rules fail the run.
#pragma once

#include <string>
#include <vector>

namespace planwarden::testrunner {

struct JUnitCase {
  std::string name;
  std::string classname;
  double seconds = 0;
  bool failed = false;
  bool error = false;                // the test file itself is invalid
  std::vector<std::string> details;  // the failure's or error's text
};

struct JUnitSuite {
  std::string name;
  std::vector<JUnitCase> cases;
};

std::string JUnitXml(const std::vector<JUnitSuite>& suites);

// Text as XML character data or attribute value: markup characters
// escaped, and characters XML cannot hold written as "\u00XX".
std::string XmlEscape(std::string_view s);

}  // namespace planwarden::testrunner

// The JUnit XML report of a run, as CI systems read test results: one
// <testsuite> per test file with a <testcase> per case run (with the file
// and line of the case), a <failure> for a failed case, an <error> for a
// test file that could not be read, and a "coverage" suite with a testcase
// per untested rule and per field miss (failed under --require-coverage).
// The file is well-formed XML whatever the texts hold: every text and
// attribute is escaped, and bytes or characters XML 1.0 cannot hold are
// replaced.
#pragma once

#include <string>
#include <vector>

namespace planwarden::testrunner {

struct JUnitCase {
  std::string name;
  std::string classname;
  std::string file;  // empty: no file attribute
  int line = 0;      // 0: no line attribute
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

// Text as XML character data (or, with `attribute`, an attribute value,
// whose tabs and line breaks are written as character references so that
// readers keep them): markup characters escaped, control characters XML
// cannot hold written as "\u00XX", U+FFFE and U+FFFF as "\uFFFE" and
// "\uFFFF", and each byte that is not part of valid UTF-8 as U+FFFD.
std::string XmlEscape(std::string_view s, bool attribute = false);

}  // namespace planwarden::testrunner

// Every real Terraform document in the shared fixtures folder, read by
// ParseJSON and, independently, by Python's json module through
// parser_reference_print.py: both must give the same printed form. So must
// the document read on two threads, as it stands and laid out with
// indentation, split near a quarter, the half and three quarters of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/json.h"
#include "parser/json_input.h"
#include "parser/json_split.h"
#include "parser_indent.h"
#include "value/print.h"

namespace planwarden::parser {
namespace {

namespace fs = std::filesystem;

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The script's standard output, or nullopt when it fails.
std::optional<std::string> referencePrint(const std::string& script, const std::string& file) {
  std::string cmd = "python3 " + shellQuote(script) + " " + shellQuote(file);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

// Where two long printed forms first differ, with some context.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
             a.begin();
  size_t from = i < 60 ? 0 : i - 60;
  return "at byte " + std::to_string(i) + "\n  ours:   " + a.substr(from, 120) +
         "\n  python: " + b.substr(from, 120);
}

void checkSplits(const std::string& file, const std::string& want) {
  std::ostringstream bytes;
  bytes << std::ifstream(file, std::ios::binary).rdbuf();
  for (const std::string& form : {bytes.str(), IndentJson(bytes.str())}) {
    for (uint64_t quarter : {1, 2, 3}) {
      SCOPED_TRACE((form.size() == bytes.str().size() ? "as it stands, " : "indented, ") +
                   std::to_string(quarter) + "/4");
      MemorySource source(form);
      ReadOptions options;
      options.split_target = form.size() * quarter / 4;
      types::Result<DocumentPtr> doc = ParseJSONFrom(source, options);
      ASSERT_TRUE(doc) << doc.error().message();
      EXPECT_TRUE((*doc)->DecodedOnTwoThreads());
      std::string got = value::Printed((*doc)->Root());
      EXPECT_TRUE(got == want) << firstDifference(got, want);
    }
  }
}

TEST(ParseJSONFixtures, MatchesAnIndependentReading) {
  const char* dir = std::getenv("PW_FIXTURES");
  if (dir == nullptr || !fs::is_directory(dir)) {
    GTEST_SKIP() << "Terraform fixtures folder absent (PW_FIXTURES=" << (dir ? dir : "unset")
                 << "); skipping";
  }
  const char* src = std::getenv("PW_SOURCE_DIR");
  ASSERT_NE(src, nullptr) << "PW_SOURCE_DIR is not set";
  const std::string script = std::string(src) + "/tests/unit/parser_reference_print.py";
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 not available; skipping";
  }
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no .json files in " << dir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    types::Result<DocumentPtr> doc = ParseJSON(file);
    ASSERT_TRUE(doc) << doc.error().message();
    std::optional<std::string> want = referencePrint(script, file);
    ASSERT_TRUE(want.has_value()) << "the reference script failed";
    std::string got = value::Printed((*doc)->Root());
    EXPECT_TRUE(got == *want) << firstDifference(got, *want);
    checkSplits(file, *want);
  }
}

}  // namespace
}  // namespace planwarden::parser

// Runs every case of tests/cli/cases/*.transcript against the executable
// named by PW_BINARY.
#include "transcript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using transcript::Case;

// PW_TRANSCRIPTS overrides the built-in directory, and an empty value counts as unset.
std::string casesDir() {
  const char* dir = std::getenv("PW_TRANSCRIPTS");
  return dir != nullptr && *dir != '\0' ? dir : PW_TRANSCRIPT_DIR;
}

// PW_BINARY overrides the built-in path in the same way: unset or empty falls back.
std::string binaryPath() {
  const char* bin = std::getenv("PW_BINARY");
  return bin != nullptr && *bin != '\0' ? bin : PW_DEFAULT_BINARY;
}

// The function-local static loads the cases once, on the first call made by
// INSTANTIATE_TEST_SUITE_P.
const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = transcript::LoadCases(casesDir());
  return cases;
}

// "root.transcript" + "lint --dir without a value" -> "root_lint_dir_without_a_value".
std::string testName(const Case& c, std::set<std::string>& used) {
  // The source is cut at its first '.'. Each run of other characters becomes one '_', with none at
  // the start. For example, "root.transcript:5" and "lint --dir" give "root_lint_dir".
  std::string raw = c.source.substr(0, c.source.find('.')) + "_" + c.name;
  std::string name;
  for (char ch : raw) {
    const bool ok =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (ok) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  std::string unique = name;
  // A repeated name gets the suffix _2, then _3, and so on: a second "root_x" becomes "root_x_2".
  for (int n = 2; !used.insert(unique).second; ++n) unique = name + "_" + std::to_string(n);
  return unique;
}

// The path is refused when it is empty, absolute, or has any ".." component. This keeps every file
// and FIFO inside the case directory.
bool safeRelative(const std::string& path) {
  std::filesystem::path p(path);
  if (p.empty() || p.is_absolute()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

class Transcript : public testing::TestWithParam<Case> {};

// Large outputs are compared without gtest's line diff, whose memory grows
// with the product of the two sizes: the first difference is shown instead.
void expectSame(const std::string& expected, const std::string& actual, const std::string& what) {
  // The limit is 1 MiB (2^20 bytes) on each side.
  constexpr size_t kDiffable = size_t{1} << 20;
  if (expected.size() <= kDiffable && actual.size() <= kDiffable) {
    EXPECT_EQ(expected, actual) << what;
    return;
  }
  if (expected == actual) return;
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // The excerpt starts up to 100 bytes before the difference and spans 200 bytes. substr clamps it
  // at the end of either string.
  const size_t from = at > 100 ? at - 100 : 0;
  ADD_FAILURE() << what << ": " << actual.size() << " bytes where " << expected.size()
                << " were expected, first different at byte " << at
                << "\nexpected: " << testing::PrintToString(expected.substr(from, 200))
                << "\nactual:   " << testing::PrintToString(actual.substr(from, 200));
}

// Runs the case's program with args in a fresh directory holding its files
// and FIFOs.
void runCase(const Case& c, const std::vector<std::string>& args, transcript::ProcessResult& r) {
  // Each run gets a fresh directory, so the second run without debug sees the case's files as they
  // were written.
  const std::string dir = transcript::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  for (const transcript::FileSpec& f : c.files) {
    ASSERT_TRUE(safeRelative(f.path)) << "file outside the case directory: " << f.path;
    const std::filesystem::path p = std::filesystem::path(dir) / f.path;
    // A dir entry creates the directory itself, while a file creates only its parent before being
    // written.
    std::filesystem::create_directories(f.is_dir ? p : p.parent_path());
    if (!f.is_dir) std::ofstream(p, std::ios::binary) << f.content;
  }
  for (const transcript::Feed& f : c.feeds) {
    // Entries with fd >= 0 are pipes that RunProcess makes; only path feeds need a FIFO on disk.
    if (f.fd >= 0) continue;
    ASSERT_TRUE(safeRelative(f.path)) << "FIFO outside the case directory: " << f.path;
    const std::filesystem::path p = std::filesystem::path(dir) / f.path;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  }
  std::vector<std::string> argv = {binaryPath()};
  if (c.address_space_kib > 0) {
    // The limit is set in the shell, and exec keeps it for the program. "$0" is the binary, the
    // word after the script, and "$@" holds the case arguments appended below.
    argv = {"/bin/sh", "-c",
            "ulimit -v " + std::to_string(c.address_space_kib) + " && exec \"$0\" \"$@\"",
            binaryPath()};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  r = transcript::RunProcess(argv, dir, c.env, std::chrono::seconds(60), c.feeds);
  // The directory is removed before the assertions, so it is cleaned up even when the run failed
  // or timed out.
  transcript::RemoveTree(dir);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_FALSE(r.timed_out) << "the program did not finish";
}

TEST_P(Transcript, Matches) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.source + ": " + c.name);
  ASSERT_TRUE(c.parse_error.empty()) << c.parse_error;
  // expected_status defaults to -1, so a case without "@@ status" fails here.
  ASSERT_GE(c.expected_status, 0) << "no status";
#ifdef PW_TRANSCRIPT_SANITIZED
  if (c.address_space_kib > 0) {
    GTEST_SKIP() << "a sanitizer build cannot start under an address-space limit";
  }
#endif
#ifdef PW_EMULATOR
  if (c.address_space_kib > 0) {
    GTEST_SKIP() << "under " PW_EMULATOR " an address-space limit bounds the emulator's own "
                    "reservations, not the program's";
  }
#endif
  transcript::ProcessResult r;
  ASSERT_NO_FATAL_FAILURE(runCase(c, c.args, r));
  expectSame(transcript::FillFenceToken(c.expected_out, r.out, r.err), r.out, "standard output");
  // The fence token is filled before the time stamps. Both use the actual output of this run.
  expectSame(
      transcript::FillTimeStamps(transcript::FillFenceToken(c.expected_err, r.out, r.err), r.err),
      r.err, "standard error");
  EXPECT_EQ(c.expected_status, r.status) << "exit status";
  if (!c.without_debug) return;

  // Debug mode adds debug lines and changes nothing else.
  const std::vector<std::string> plain_args = transcript::WithoutDebugFlag(c.args);
  // The case must contain -d or --debug, or the second run would repeat the first.
  ASSERT_NE(plain_args, c.args) << "@@ without-debug in a case without -d or --debug";
  ASSERT_NO_FATAL_FAILURE(runCase(c, plain_args, r));
  expectSame(transcript::FillFenceToken(c.expected_out, r.out, r.err), r.out,
             "standard output without debug mode");
  // Stamped lines are removed from the expectation rather than filled, since the run without debug
  // prints none of them.
  expectSame(
      transcript::FillFenceToken(transcript::WithoutDebugLines(c.expected_err), r.out, r.err),
      r.err, "standard error without debug mode");
  EXPECT_EQ(c.expected_status, r.status) << "exit status without debug mode";
}

// One name per case, made once: gtest may ask more than once.
std::string caseName(const testing::TestParamInfo<Case>& info) {
  // Names are cached by case index. A second request for the same case must return the same name,
  // or testName would find it in used and add _2.
  static std::set<std::string> used;
  static std::map<size_t, std::string> names;
  auto it = names.find(info.index);
  if (it == names.end()) it = names.emplace(info.index, testName(info.param, used)).first;
  return it->second;
}

INSTANTIATE_TEST_SUITE_P(Cases, Transcript, testing::ValuesIn(allCases()), caseName);
// With no cases found, the suite has no instances, and this keeps that from failing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Transcript);

}  // namespace

// ParseJSON on files: the four error codes, what cannot be read, "-",
// and the debug lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "parser/json.h"
#include "types/app_error.h"
#include "types/debug.h"
#include "value/print.h"

namespace planwarden::parser {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory named after the process id, so concurrent test processes do
// not share files. The directory is removed with its contents after each test.
class ParseJSONFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pw-parser-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode keeps the content byte-exact.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path dir_;
};

// The AppError's text form and its cause's text ("" when it has none).
std::pair<std::string, std::string> failure(const types::Result<DocumentPtr>& r) {
  if (r) return {"no error", ""};
  const auto* e = types::errorAs<types::AppError>(r.error());
  if (e == nullptr) return {"not an AppError: " + r.error().message(), ""};
  // Joins the error text with its category, for example "[INPUT_PARSE] Failed to parse JSON input
  // USER".
  return {e->Error() + " " + e->Category, e->Cause.message()};
}

TEST_F(ParseJSONFile, DecodesAFile) {
  types::Result<DocumentPtr> doc = ParseJSON(write("ok.json", "{\"b\":[1,\"x\"],\"a\":true}\n"));
  ASSERT_TRUE(doc) << doc.error().message();
  // Map keys print sorted, so "a" comes before "b" although the file wrote "b" first.
  EXPECT_EQ(value::Printed((*doc)->Root()), "map[a:true b:[1 x]]");
}

TEST_F(ParseJSONFile, ContentErrors) {
  struct {
    const char* content;
    const char* want;
    const char* cause;
  } cases[] = {
      {"", "[INPUT_MISSING] Input file is empty USER", ""},
      {"\n", "[INPUT_PARSE] Failed to parse JSON input USER",
       "line 2, column 1 (byte 1): expected a value, found only white space"},
      {"{\"a\":}", "[INPUT_PARSE] Failed to parse JSON input USER",
       "line 1, column 6 (byte 5): expected a value, found \"}\""},
      {" null\n", "[INPUT_INVALID] Input file contains no valid data USER", ""},
  };
  for (const auto& c : cases) {
    auto [text, cause] = failure(ParseJSON(write("f.json", c.content)));
    EXPECT_EQ(text, c.want) << c.content;
    EXPECT_EQ(cause, c.cause) << c.content;
  }
}

TEST_F(ParseJSONFile, UnreadableFilesAreFileSystemErrors) {
  const std::string kWant = "[FILE_SYSTEM] Failed to read input file SYSTEM";
  std::string missing = (dir_ / "missing.json").string();
  auto [text, cause] = failure(ParseJSON(missing));
  EXPECT_EQ(text, kWant);
  EXPECT_EQ(cause, "open " + missing + ": No such file or directory");

  // A directory opens but is refused at the read step, with its file type named in the cause.
  std::tie(text, cause) = failure(ParseJSON(dir_.string()));
  EXPECT_EQ(text, kWant);
  EXPECT_EQ(cause, "read " + dir_.string() + ": not a regular file or pipe (directory)");

  // A character device is refused rather than read, so an endless source like /dev/zero does not
  // hang the test.
  std::tie(text, cause) = failure(ParseJSON("/dev/zero"));
  EXPECT_EQ(text, kWant);
  EXPECT_EQ(cause, "read /dev/zero: not a regular file or pipe (character device)");

  // A path with an embedded NUL also fails as FILE_SYSTEM. Only the category is checked here, not
  // the cause.
  std::tie(text, cause) = failure(ParseJSON(std::string("a\0b", 3)));
  EXPECT_EQ(text, kWant);
}

TEST_F(ParseJSONFile, DashReadsStandardInput) {
  // Saves standard input so it can be restored once ParseJSON has read from the pipe.
  const int saved = ::dup(0);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // The write end is closed before reading, so the reader sees end of input after the three bytes
  // instead of blocking.
  ASSERT_EQ(::write(p[1], "[7]", 3), 3);
  ::close(p[1]);
  ::dup2(p[0], 0);
  ::close(p[0]);
  types::Result<DocumentPtr> doc = ParseJSON("-");
  ::dup2(saved, 0);
  ::close(saved);
  // The assertions run only after stdin is restored, so a failure here cannot leave the pipe in
  // place for later tests.
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(value::Printed((*doc)->Root()), "[7]");
}

TEST_F(ParseJSONFile, PermissionDenied) {
  // Root ignores permission bits, so the unreadable file would open and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not apply";
  std::string path = write("secret.json", "{}");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  auto [text, cause] = failure(ParseJSON(path));
  EXPECT_EQ(text, "[FILE_SYSTEM] Failed to read input file SYSTEM");
  EXPECT_EQ(cause, "open " + path + ": Permission denied");
}

TEST_F(ParseJSONFile, DebugLines) {
  std::string good = write("good.json", "[1]");
  std::string bad = write("bad.json", "[1");
  // Debug mode is global state, so it is switched off again right after capturing, before any
  // assertion can return early.
  types::SetDebugMode(true);
  ::testing::internal::CaptureStderr();
  (void)ParseJSON(good);
  (void)ParseJSON(bad);
  std::string log = ::testing::internal::GetCapturedStderr();
  types::SetDebugMode(false);
  // Each line: "YYYY/MM/DD HH:MM:SS " then the values.
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = log.substr(at, nl - at);
    // Each line must hold at least the 20-byte timestamp ("YYYY/MM/DD HH:MM:SS " is 10 + 1 + 8 +
    // 1), which is then cut off.
    ASSERT_GE(line.size(), 20u) << line;
    lines.push_back(line.substr(20));
  }
  // The failed parse logs its "Parsing" line but no success line.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Parsing JSON file: " + good, "Successfully parsed JSON file",
                                      "Parsing JSON file: " + bad}));
}

}  // namespace
}  // namespace planwarden::parser

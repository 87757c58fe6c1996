/*
 * Tests the policy loader in two ways: LoadBytes parses bytes in memory, and Load reads a path.
 * Each failure is checked through the AppError it carries: the coded message, the category,
 * Filename and the wrapped cause. A table of small YAML policies pins the exact validation cause
 * and the detail its full text adds. TempDir gives each file test a scratch directory, and
 * unstamped strips log time stamps so debug output can be compared exactly. Debug mode is global
 * state, so the one test that turns it on also turns it off.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/validate.h"
#include "types/app_error.h"
#include "types/debug.h"

namespace planwarden::config {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using types::AppError;

// A scratch directory removed with everything in it at the end.
class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place, which is why it is given the writable buffer from
  // tmpl.data().
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pwcfgXXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, std::string_view content) const {
    std::string p = path_ + "/" + name;
    // Binary mode writes the bytes unchanged. The temporary stream flushes and closes at the end
    // of the statement, so the file is complete before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An error that is not an AppError fails the current test with its message. The function then
// returns a static default AppError, so callers can go on reading fields without a null check.
const AppError& appError(const types::Error& err) {
  const AppError* app = types::errorAs<AppError>(err);
  EXPECT_NE(app, nullptr) << err.message();
  static const AppError none;
  return app ? *app : none;
}

struct ValidationCase {
  const char* what;
  const char* yaml;
  const char* cause;  // empty: the policy is valid
  const char* note;   // what the cause's full text adds to its message
};

// The table fixes several rules. Unknown keys are listed in file order, at most five and then "and
// N more", with a "did you mean" hint for close names. A rule is named in quotes, or by its
// per-stage position when the name is blank; Unicode spaces also count as blank. Names show
// untrimmed. Stages are checked pre_plan first whatever the file order. A null item is an empty
// rule. Template text is not parsed here.
const ValidationCase kValidation[] = {
    {"empty file", "", "policy must contain at least one rule in any stage", "the file is empty"},
    {"only comments", "# nothing yet\n", "policy must contain at least one rule in any stage",
     "the file holds only comments, blank lines or empty documents"},
    {"only an empty stage", "pre_plan: []\n", "policy must contain at least one rule in any stage",
     "stage pre_plan has no rules"},
    {"no stage keys", "version: 1\nrules: [{name: a}]\n",
     "policy must contain at least one rule in any stage",
     "none of the stage keys pre_plan, pre_apply, post_apply, pre_destroy is at the top level; "
     "ignored unknown keys \"version\", \"rules\""},
    {"misspelt stage keys, one empty stage",
     "pre-plan: [{name: a}]\nPreApply: [{name: b}]\npost_apply:\npredestroy: []\n",
     "policy must contain at least one rule in any stage",
     "stage post_apply has no rules; ignored unknown keys \"pre-plan\" (did you mean "
     "\"pre_plan\"?), "
     "\"PreApply\" (did you mean \"pre_apply\"?), \"predestroy\" (did you mean \"pre_destroy\"?)"},
    {"missing deny message, last stage",
     "pre_destroy:\n  - {name: a, condition: c, deny_message: m}\n  - {name: x, condition: c}\n",
     "rule 'x' in stage pre_destroy: deny_message cannot be empty",
     "position 1 in stage pre_destroy, line 3"},
    {"misspelt rule keys, merged and extra keys",
     "base: &b {severity: high}\npre_plan:\n  - name: a\n    <<: *b\n    conditon: c\n"
     "    deny: m\n    tags: [x]\n",
     "rule 'a' in stage pre_plan: condition cannot be empty",
     "position 0 in stage pre_plan, line 3; ignored unknown keys \"conditon\" (did you mean "
     "\"condition\"?), \"deny\" (did you mean \"deny_message\"?), \"tags\""},
    {"many unknown keys",
     "pre_plan: [{name: a, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7}]\n",
     "rule 'a' in stage pre_plan: condition cannot be empty",
     "position 0 in stage pre_plan, line 1; ignored unknown keys \"k1\", \"k2\", \"k3\", \"k4\", "
     "\"k5\" and 2 more"},
    {"name of spaces", "pre_plan: [{name: '   ', condition: c, deny_message: m}]\n",
     "rule 0 in stage pre_plan: name cannot be empty", "position 0 in stage pre_plan, line 1"},
    {"name of Unicode white space",
     "pre_plan: [{name: \"\\u00a0\\u3000\\t\", condition: c, deny_message: m}]\n",
     "rule 0 in stage pre_plan: name cannot be empty", "position 0 in stage pre_plan, line 1"},
    {"untrimmed name in the message",
     "pre_plan: [{name: '  a ', condition: '', deny_message: m}]\n",
     "rule '  a ' in stage pre_plan: condition cannot be empty",
     "position 0 in stage pre_plan, line 1"},
    {"condition of a line separator",
     "pre_plan: [{name: a, condition: \"\\u2028\", deny_message: m}]\n",
     "rule 'a' in stage pre_plan: condition cannot be empty",
     "position 0 in stage pre_plan, line 1"},
    {"first fault in stage order",
     "pre_apply: [{name: late}]\npre_plan:\n  - {name: ok, condition: c, deny_message: m}\n  - "
     "{name: early}\n",
     "rule 'early' in stage pre_plan: condition cannot be empty",
     "position 1 in stage pre_plan, line 4"},
    {"positions count per stage",
     "pre_plan: [{name: a, condition: c, deny_message: m}]\npre_apply: [{condition: c}]\n",
     "rule 0 in stage pre_apply: name cannot be empty", "position 0 in stage pre_apply, line 2"},
    {"null item is an empty rule",
     "pre_plan:\n  - {name: a, condition: c, deny_message: m}\n  - ~\n",
     "rule 1 in stage pre_plan: name cannot be empty", "position 1 in stage pre_plan, line 3"},
    {"templates are not parsed here",
     "post_apply: [{name: a, condition: '{{ if', deny_message: '}}'}]\n", "", ""},
    {"description and action may be empty",
     "pre_plan: [{name: a, condition: c, deny_message: m, description: '', action: ~}]\n", "", ""},
};

TEST(LoadBytes, ValidationMessagesInTheCause) {
  for (const ValidationCase& c : kValidation) {
    auto p = LoadBytes("p.yaml", c.yaml);
    // An empty cause string marks a policy that must load.
    if (*c.cause == '\0') {
      EXPECT_TRUE(p) << c.what << ": " << p.error().message();
      continue;
    }
    ASSERT_FALSE(p) << c.what;
    const AppError& e = appError(p.error());
    // The outer message is the same for every validation failure. The specific reason is the
    // wrapped error, whose full text adds the note in parentheses.
    EXPECT_EQ(p.error().message(), "[CONFIG_VALIDATION] Policy validation failed") << c.what;
    EXPECT_TRUE(e.IsCategory("USER")) << c.what;
    EXPECT_EQ(e.Filename, "p.yaml") << c.what;
    EXPECT_EQ(e.Unwrap().message(), c.cause) << c.what;
    EXPECT_EQ(e.Unwrap().FullText(), std::string(c.cause) + " (" + c.note + ")") << c.what;
  }
}

// Type mismatches, an unterminated quote and a top-level sequence all count as parse errors. Their
// cause starts with "line ".
TEST(LoadBytes, DecodingErrorsAreParseErrors) {
  for (const char* yaml : {"pre_plan: \"none\"\n", "pre_plan: [{name: \"a}]\n", "- a\n",
                           "pre_plan: [{name: [x], condition: c, deny_message: m}]\n"}) {
    auto p = LoadBytes("bad.yaml", yaml);
    ASSERT_FALSE(p) << yaml;
    const AppError& e = appError(p.error());
    EXPECT_EQ(p.error().message(), "[CONFIG_FILE_PARSE] Failed to parse policy YAML") << yaml;
    EXPECT_EQ(e.Filename, "bad.yaml");
    EXPECT_THAT(e.Cause.message(), ::testing::StartsWith("line ")) << yaml;
  }
}

// A key repeated in one rule is not an error; the later value replaces the earlier one.
TEST(LoadBytes, RepeatedRuleKeyKeepsTheLast) {
  auto p = LoadBytes("p.yaml",
                     "pre_plan:\n- name: a\n  condition: one\n  deny_message: m\n  "
                     "condition: two\n");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->PrePlan.at(0).Condition, "two");
}

TEST(Load, ReadsAFile) {
  TempDir dir;
  std::string path = dir.Write("p.yaml",
                               "pre_apply:\n  - name: a\n    condition: 'true'\n    "
                               "deny_message: no\n");
  auto p = Load(path);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->GetRulesForStage("pre_apply").found);
  EXPECT_EQ(p->PreApply.at(0).DenyMessage, "no");
}

// Each cause holds the path and ends with the reason. The directory and the character device are
// both refused by file type.
TEST(Load, FilesThatCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("sub"));
  struct Case {
    std::string path;
    const char* cause;
  } cases[] = {
      {dir.Path("missing.yaml"), ": No such file or directory"},
      {dir.Path("sub"), ": not a regular file or pipe (directory)"},
      {"/dev/zero", ": not a regular file or pipe (character device)"},
  };
  for (const Case& c : cases) {
    auto p = Load(c.path);
    ASSERT_FALSE(p) << c.path;
    const AppError& e = appError(p.error());
    EXPECT_EQ(p.error().message(), "[CONFIG_FILE_READ] Failed to read policy file");
    EXPECT_EQ(e.Filename, c.path);
    EXPECT_THAT(e.Cause.message(), HasSubstr(c.path));
    EXPECT_THAT(e.Cause.message(), EndsWith(c.cause));
  }
  // File modes do not stop root, so the permission case runs only for other users.
  if (geteuid() != 0) {  // root reads whatever the mode says
    std::string locked = dir.Write("locked.yaml", "pre_plan: []\n");
    chmod(locked.c_str(), 0);
    auto p = Load(locked);
    ASSERT_FALSE(p);
    EXPECT_THAT(appError(p.error()).Cause.message(), EndsWith(": Permission denied"));
  }
}

// The log with the "YYYY/MM/DD HH:MM:SS " stamp taken off each line, or
// "no stamp: " and the first line without one. (Not std::regex: g++ 12 warns
// inside it under the sanitizers.)
std::string unstamped(std::string_view log) {
  // A 'd' in the form matches any digit; every other character must match exactly.
  constexpr std::string_view form = "dddd/dd/dd dd:dd:dd ";
  std::string out;
  while (!log.empty()) {
    size_t end = log.find('\n');
    // end includes the newline, so each line keeps it. A final line with no newline is taken
    // whole.
    end = end == std::string_view::npos ? log.size() : end + 1;
    std::string_view line = log.substr(0, end);
    log.remove_prefix(end);
    // Lines shorter than the form fail here, before any indexing.
    bool ok = line.size() >= form.size();
    for (size_t i = 0; ok && i < form.size(); ++i) {
      ok = form[i] == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == form[i];
    }
    // The function stops at the first line without a stamp and drops everything after it.
    if (!ok) return std::string("no stamp: ").append(line);
    out.append(line.substr(form.size()));
  }
  return out;
}

TEST(Load, DebugLines) {
  TempDir dir;
  std::string good =
      dir.Write("good.yaml", "pre_plan: [{name: a, condition: c, deny_message: m}]\n");
  std::string bad = dir.Write("bad.yaml", "pre_plan: []\n");
  types::SetDebugMode(true);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Load(good));
  std::string ok_log = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Load(bad));
  std::string fail_log = testing::internal::GetCapturedStderr();
  // Debug mode is switched off before any check, so it cannot stay on for later tests.
  types::SetDebugMode(false);

  EXPECT_EQ(unstamped(ok_log),
            "Loading policy file: " + good + "\nSuccessfully loaded policy file\n");
  // A failed load logs only the loading line, never the success line.
  EXPECT_EQ(unstamped(fail_log), "Loading policy file: " + bad + "\n");

  testing::internal::CaptureStderr();
  EXPECT_TRUE(Load(good));
  // With debug mode off, loading writes nothing at all to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Name is checked first, then condition, then deny_message, and a deny_message of only spaces
// counts as empty. While the name is empty the rule is named by its index (7). After that it is
// named by its quoted name.
TEST(ValidateRule, ChecksNameConditionDenyMessageInOrder) {
  policy::Rule r;
  EXPECT_EQ(validateRule("post_apply", 7, r).error().message(),
            "rule 7 in stage post_apply: name cannot be empty");
  r.Name = "n";
  r.DenyMessage = " ";
  EXPECT_EQ(validateRule("post_apply", 7, r).error().message(),
            "rule 'n' in stage post_apply: condition cannot be empty");
  r.Condition = "c";
  EXPECT_EQ(validateRule("post_apply", 7, r).error().message(),
            "rule 'n' in stage post_apply: deny_message cannot be empty");
  r.DenyMessage = "m";
  EXPECT_TRUE(validateRule("post_apply", 7, r));
}

}  // namespace
}  // namespace planwarden::config

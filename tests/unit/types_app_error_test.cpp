// AppError: its text, exact code comparison, and the chain through a wrap
// to the AppError and on to its cause.
#include <gtest/gtest.h>

#include "types/app_error.h"

namespace planwarden::types {
namespace {

// Text is "[code] message", plus ": details" only when Details is non-empty; an empty Details adds
// no colon, as the first case shows.
TEST(AppError, TextIsCodeMessageAndDetailsOnly) {
  struct Case {
    std::string details;
    std::string want;
  };
  const Case cases[] = {
      {"", "[INPUT_PARSE] Failed to parse JSON input"},
      {"x", "[INPUT_PARSE] Failed to parse JSON input: x"},
  };
  for (const Case& c : cases) {
    // Every other field is filled, and none of them shows.
    AppError e = *errorAs<AppError>(NewPolicyError("INPUT_PARSE", "Failed to parse JSON input",
                                                   "rule", "{{ .a }}", MakeError("the cause")));
    // Details is overwritten after construction, so the two cases differ only in this field while
    // rule, template, cause and filename stay set.
    e.Details = c.details;
    e.Filename = std::string("policy.yaml");
    EXPECT_EQ(e.Error(), c.want);
  }
}

TEST(AppError, AWrapReachesTheAppErrorAndItsCause) {
  Error cause = MakeError("open p.yaml: No such file or directory");
  Error err =
      Wrap("failed to load policy: ", NewConfigError(ErrorId::kConfigFileRead, "p.yaml", cause));
  // The wrap's message is its prefix joined directly to the AppError's text; the prefix supplies
  // its own ": ".
  EXPECT_EQ(err.message(), "failed to load policy: [CONFIG_FILE_READ] Failed to read policy file");
  EXPECT_TRUE(IsCode(err, "CONFIG_FILE_READ"));
  // Code comparison is exact and case-sensitive, so the lower-case spelling does not match.
  EXPECT_FALSE(IsCode(err, "config_file_read"));
  EXPECT_TRUE(IsCategory(err, kCategoryUser));
  // errorAs looks past the wrap to find the AppError inside it.
  const AppError* app = errorAs<AppError>(err);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Filename, "p.yaml");
  // The first Unwrap leaves the wrap for the AppError, and the second reaches the cause given to
  // NewConfigError.
  EXPECT_EQ(err.Unwrap().Unwrap().message(), cause.message());
  // The cause carries no code: IsCode searches down the chain from the error it is given, never
  // up.
  EXPECT_FALSE(IsCode(cause, "CONFIG_FILE_READ"));
}

// The full text spells out what the messages leave out, at every level.
TEST(Error, FullTextShowsTheWholeChain) {
  const Error read = MakeError("open p.yaml: No such file or directory");
  struct Case {
    const char* what;
    Error err;
    std::string message;
    std::string full;
  };
  // message() keeps only the code and message text, while FullText() appends " (file X)", " (rule
  // 'X')", ": cause" and a detail's " (note)" wherever they occur.
  const Case cases[] = {
      {"plain", read, read.message(), read.message()},
      {"file and cause of an AppError behind a wrap",
       Wrap("failed to load policy: ", NewConfigError(ErrorId::kConfigFileRead, "p.yaml", read)),
       "failed to load policy: [CONFIG_FILE_READ] Failed to read policy file",
       "failed to load policy: [CONFIG_FILE_READ] Failed to read policy file (file p.yaml): open "
       "p.yaml: No such file or directory"},
      {"rule of a policy error",
       NewPolicyError(ErrorId::kDenyParse, "r1", "{{ .a }}", MakeError("template: r1_deny:1: x")),
       "[POLICY_PARSE] Failed to parse rule deny message template",
       "[POLICY_PARSE] Failed to parse rule deny message template (rule 'r1'): template: "
       "r1_deny:1: x"},
      {"a cause given to NewAppError", NewAppError(ErrorId::kInputParse, MakeError("line 1")),
       "[INPUT_PARSE] Failed to parse JSON input",
       "[INPUT_PARSE] Failed to parse JSON input: line 1"},
      {"no cause", NewAppError(ErrorId::kInputEmpty), "[INPUT_MISSING] Input file is empty",
       "[INPUT_MISSING] Input file is empty"},
      {"a detail keeps the message and adds its note",
       NewConfigError(
           ErrorId::kConfigValidation, "p.yaml",
           WithDetail(MakeError("rule 0 in stage pre_plan: name cannot be empty"), "line 2")),
       "[CONFIG_VALIDATION] Policy validation failed",
       "[CONFIG_VALIDATION] Policy validation failed (file p.yaml): rule 0 in stage pre_plan: name "
       "cannot be empty (line 2)"},
  };
  for (const Case& c : cases) {
    // Streaming c.what labels any failed expectation with its case name.
    EXPECT_EQ(c.err.message(), c.message) << c.what;
    EXPECT_EQ(c.err.FullText(), c.full) << c.what;
  }
  // A detail is one more link of the chain: the AppError and cause stay reachable.
  Error detailed = WithDetail(NewConfigError(ErrorId::kConfigFileRead, "p.yaml", read), "note");
  // WithDetail wraps the AppError, so IsCode must search through the added link to find the code.
  EXPECT_TRUE(IsCode(detailed, "CONFIG_FILE_READ"));
  EXPECT_EQ(errorAs<AppError>(detailed)->Cause.message(), read.message());
}

}  // namespace
}  // namespace planwarden::types

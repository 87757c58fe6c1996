// AppError: its text, exact code comparison, and the chain through a wrap
// to the AppError and on to its cause.
#include <gtest/gtest.h>

#include "types/app_error.h"

namespace planwarden::types {
namespace {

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
    e.Details = c.details;
    e.Filename = std::string("policy.yaml");
    EXPECT_EQ(e.Error(), c.want);
  }
}

TEST(AppError, AWrapReachesTheAppErrorAndItsCause) {
  Error cause = MakeError("open p.yaml: No such file or directory");
  Error err =
      Wrap("failed to load policy: ", NewConfigError(ErrorId::kConfigFileRead, "p.yaml", cause));
  EXPECT_EQ(err.message(), "failed to load policy: [CONFIG_FILE_READ] Failed to read policy file");
  EXPECT_TRUE(IsCode(err, "CONFIG_FILE_READ"));
  EXPECT_FALSE(IsCode(err, "config_file_read"));
  EXPECT_TRUE(IsCategory(err, kCategoryUser));
  const AppError* app = errorAs<AppError>(err);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Filename, "p.yaml");
  EXPECT_EQ(err.Unwrap().Unwrap().message(), cause.message());
  EXPECT_FALSE(IsCode(cause, "CONFIG_FILE_READ"));
}

}  // namespace
}  // namespace planwarden::types

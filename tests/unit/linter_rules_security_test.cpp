/*
 * Runs each condition through the three security rules and compares the joined issue strings, so
 * one table covers how the rules overlap on the same text. The expected strings are written out in
 * full by Sensitive (warnings), Secret (errors), Word (warnings) and the two constants, with the
 * rule name fixed at r.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linter/rules_security.h"
#include "linter_test_util.h"

namespace planwarden::linter {
namespace {

using ::testing::ElementsAreArray;
using testing::MakeRule;
using testing::RunCheck;

// One condition through the three security rules, in the order
// security_patterns, template_injection, hardcoded_secrets.
struct Case {
  std::string condition;
  std::vector<std::string> want;
};

std::vector<std::string> RunAll(const std::string& condition) {
  const policy::Rule rule = MakeRule("r", condition);
  std::vector<std::string> out;
  // Every rule checks the same rule object, and each rule's issues are appended after the previous
  // rule's.
  for (auto issues :
       {RunCheck(SecurityPatternRule(), rule), RunCheck(TemplateInjectionRule(), rule),
        RunCheck(HardcodedSecretsRule(), rule)}) {
    out.insert(out.end(), issues.begin(), issues.end());
  }
  return out;
}

std::string Sensitive(const char* what) {
  return std::string("warning [r] Security issue: Hardcoded ") + what + " detected in condition";
}
std::string Secret(const char* what) {
  return std::string("error [r] Security issue: ") + what + " detected in condition";
}
std::string Word(const char* w) {
  return std::string("warning [r] Potentially dangerous function '") + w + "' found in condition";
}
const std::string kInjection =
    "error [r] Potential template injection pattern detected in condition";
const std::string kTrivial =
    "info [r] Condition appears to always evaluate to true, which may be overly permissive";

TEST(SecurityRules, Table) {
  // Key words match in any case, and each kind is reported once however often it appears. Reports
  // follow a fixed order (password, secret, token) whatever the order in the text. "github_token"
  // trips both a sensitive key and a named secret. Dangerous words are also found inside other
  // words ("truncate" holds "run"). Each "{{ ... }}" containing one yields its own injection
  // error, and a word outside such a shape on one line yields none. The trivially-true test is
  // case-sensitive, and "{{ true }}" is exactly 10 bytes.
  const std::vector<Case> cases = {
      {"", {}},
      {"{{ eq .a \"b\" }}", {}},
      // security_patterns: key word, ":" or "=", a quoted value (may be empty).
      {R"(password: "")", {Sensitive("password")}},
      {R"(PASSWORD = 'x')", {Sensitive("password")}},
      {R"(password "x")", {}},
      {"password: \"a\nb\"", {Sensitive("password")}},
      {R"(password: "x' and password: 'y')", {Sensitive("password")}},
      {R"(ApiKey: "k")", {Sensitive("API key")}},
      {R"(api_key="k")", {Sensitive("API key")}},
      {R"(api-key: 'k')", {Sensitive("API key")}},
      {R"(apikey:"k")", {Sensitive("API key")}},
      {R"(token: 't' secret: 's' password: 'p')",
       {Sensitive("password"), Sensitive("secret"), Sensitive("token")}},
      {R"(github_token: "abc")", {Sensitive("token"), Secret("Git service token")}},
      // template_injection: words anywhere in the lower-cased text, then shapes.
      {"command", {}},
      {"truncate", {Word("run")}},
      {"Running evaluate", {Word("eval"), Word("run")}},
      {"{{ .SYSTEM }}", {Word("system"), kInjection}},
      {"{{ .cmd.EXEC }}", {Word("exec"), Word("cmd"), kInjection, kInjection}},
      {"{{ .a }}\nexec\n}}", {Word("exec")}},
      {"shell", {Word("shell")}},
      // hardcoded_secrets: named kinds need a non-empty value.
      {R"(aws_access_key_id = "AKIA")", {Secret("AWS credentials")}},
      {R"(AWS_SECRET_ACCESS_KEY: 'x')", {Secret("AWS credentials")}},
      {R"(private-key: 'x')", {Secret("Private key")}},
      {R"(DB_URL: "postgres://h")", {Secret("Database connection string")}},
      {R"(connection_string="")", {}},
      {R"(Authorization: "Bearer x")", {Secret("Authorization header")}},
      {R"(gitlab_token: "g" aws_access_key_id: "a")",
       {Sensitive("token"), Secret("AWS credentials"), Secret("Git service token")}},
      // The trivially-true test: "true" in a text under 10 bytes once trimmed.
      {"true", {kTrivial}},
      {"{{true}}", {kTrivial}},
      {"  true \n", {kTrivial}},
      {"{{ true }}", {}},
      {"TRUE", {}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(RunAll(c.condition), ElementsAreArray(c.want)) << c.condition;
}

}  // namespace
}  // namespace planwarden::linter

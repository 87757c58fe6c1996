/*
 * Table tests for the three best-practice linter rules. Each case builds a policy rule around one
 * field value, runs the rule's Check through RunCheck, and compares the one-line issue strings
 * with expected messages that Info prefixes with severity and rule name. ElementsAreArray compares
 * in sequence, so the tables also fix the order in which each rule emits its findings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linter/rules_bestpractice.h"
#include "linter_test_util.h"

namespace planwarden::linter {
namespace {

using ::testing::ElementsAreArray;
using testing::MakeRule;
using testing::RunCheck;

// (field value, expected issue messages); every issue is "info" and carries
// the rule's name.
struct Case {
  std::string value;
  std::vector<std::string> want;
};

// Turns each bare message into the Dump form "info [name] message". An empty list stays empty,
// which is what a rule that reports nothing yields.
std::vector<std::string> Info(const std::string& name, std::vector<std::string> messages) {
  for (std::string& m : messages) m = "info [" + name + "] " + m;
  return messages;
}

TEST(DeprecatedFunctionRule, FindsLengthOnce) {
  const std::string kIssue =
      "Deprecated function 'length' found: Use 'len' instead of 'length' for consistency";
  // Two uses of the function still give a single issue, so the rule reports presence rather than
  // each occurrence. The match is a case-sensitive substring, which is why "Length" passes and
  // ".max_length" is flagged.
  const std::vector<Case> cases = {
      {"{{ length .a }} {{ length .b }}", {kIssue}},
      {"{{ len .a }}", {}},
      {"{{ Length .a }}", {}},
      {"{{ .max_length }}", {kIssue}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(RunCheck(DeprecatedFunctionRule(), MakeRule("r", c.value)),
                ElementsAreArray(Info("r", c.want)))
        << c.value;
  }
}

TEST(NamingConventionRule, JudgesTheNameAsWritten) {
  const std::string kSnake = "' should follow snake_case convention (lowercase with underscores)";
  const std::string kShort = "' is very short. Consider a more descriptive name";
  const std::string kLong = "' is very long. Consider shortening for readability";
  auto word = [](const char* w) {
    return std::string("Rule name contains '") + w +
           "' which suggests it may be temporary or non-descriptive";
  };
  // The two names sit on either side of the length limit: n50 is 50 bytes and passes, n51 is 51
  // bytes and gets kLong.
  const std::string n50 = "a" + std::string(49, 'b');
  const std::string n51 = "a" + std::string(50, 'b');
  // Names shorter than 3 bytes are short, and the snake_case issue comes before the length one. A
  // leading digit or underscore, a trailing underscore, a hyphen, a space, a capital or a newline
  // breaks snake_case, while a doubled underscore does not. Suspect words are found as substrings
  // of the lower-cased name, so "template" hits "temp" and "DEBUG" hits "debug". They are reported
  // in a fixed list order rather than their position, as "temp_test" shows.
  const std::vector<Case> cases = {
      {"require_tags", {}},
      {"abc", {}},
      {"a", {"Rule name 'a" + kShort}},
      {"ab", {"Rule name 'ab" + kShort}},
      {"", {"Rule name '" + kSnake}},
      {"rule_", {"Rule name 'rule_" + kSnake}},
      {"1rule", {"Rule name '1rule" + kSnake}},
      {"_rule", {"Rule name '_rule" + kSnake}},
      {"my-rule", {"Rule name 'my-rule" + kSnake}},
      {"my rule", {"Rule name 'my rule" + kSnake}},
      {"myRule", {"Rule name 'myRule" + kSnake}},
      {"rule\n", {"Rule name 'rule\n" + kSnake}},
      {"r2d2__x", {}},
      {"_", {"Rule name '_" + kSnake, "Rule name '_" + kShort}},
      {"A", {"Rule name 'A" + kSnake, "Rule name 'A" + kShort}},
      {n50, {}},
      {n51, {"Rule name '" + n51 + kLong}},
      {"temp_test", {word("test"), word("temp")}},
      {"foobar_rule", {word("foo"), word("bar")}},
      {"template_check", {word("temp")}},
      {"DEBUG_x", {"Rule name 'DEBUG_x" + kSnake, word("debug")}},
  };
  for (const Case& c : cases) {
    // The tested value is both the rule's name and the name each issue carries, so even an empty
    // name appears in the expected prefix.
    EXPECT_THAT(RunCheck(NamingConventionRule(), MakeRule(c.value, "x")),
                ElementsAreArray(Info(c.value, c.want)))
        << c.value;
  }
}

TEST(DescriptionQualityRule, JudgesTheTrimmedDescription) {
  const std::string kMissing =
      "Rule is missing a description. Descriptions help with policy maintenance and "
      "understanding";
  const std::string kShort =
      "Description is very short. Consider adding more detail about the rule's purpose";
  const std::string kLong =
      "Description is very long. Consider moving detailed explanations to documentation";
  const std::string kCapital = "Description should start with a capital letter for consistency";
  const std::string kPunct = "Description should end with proper punctuation for consistency";
  auto word = [](const char* w) {
    return std::string("Description contains '") + w +
           "' which suggests it may be incomplete or temporary";
  };
  // Lengths are counted in bytes after trimming white space, and 10 to 200 bytes pass. A blank
  // description yields only kMissing. Only a lower-case first letter draws kCapital; a digit, a
  // quote or a non-ASCII letter does not. A description may end in ".", "?" or "!". Word issues
  // come first in list order, then kCapital, then kPunct.
  const std::vector<Case> cases = {
      {"Every bucket must be private.", {}},
      {"", {kMissing}},
      {" \n\t ", {kMissing}},
      {"Tiny one.", {kShort}},                       // 9 bytes
      {"Ten bytes.", {}},                            // 10 bytes
      {"  Ten bytes.\n", {}},                        // trimmed to 10
      {"A" + std::string(198, 'x') + ".", {}},       // 200 bytes
      {"A" + std::string(199, 'x') + ".", {kLong}},  // 201 bytes
      {"checks the buckets", {kCapital, kPunct}},
      {"9 buckets are checked", {kPunct}},
      {"\"Quoted\" start.", {}},
      {"\u00e9tat des lieux.", {}},
      {"Is it private?", {}},
      {"Make it private!", {}},
      {"Make it private (always)", {kPunct}},
      {"One attempt is made.", {word("temp")}},
      {"A contest of buckets.", {word("test")}},
      {"TODO write this.", {word("todo")}},
      {"a test; temp; fixme", {word("test"), word("temp"), word("fixme"), kCapital, kPunct}},
      {"Fill this placeholder in.", {word("placeholder")}},
      // Full lower-casing maps U+0130 to "i" and a combining dot, so no "fixme".
      {"F\u0130xme later.", {}},
  };
  for (const Case& c : cases) {
    // The tested value goes in as the description, the fourth argument, so the name, condition and
    // deny message stay fixed.
    EXPECT_THAT(RunCheck(DescriptionQualityRule(), MakeRule("r", "x", "d", c.value)),
                ElementsAreArray(Info("r", c.want)))
        << c.value;
  }
}

}  // namespace
}  // namespace planwarden::linter

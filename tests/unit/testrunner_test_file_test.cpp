// Test files: what a valid one reads as, inline documents as JSON, and the
// message for each way a test file can be wrong.
#include <gtest/gtest.h>

#include <string>

#include "testrunner/test_file.h"

namespace planwarden::testrunner {
namespace {

constexpr const char* kHead = "policy: ../p.yaml\ncases:\n";

TEST(TestFile, ReadsPolicyCasesInputsAndExpectations) {
  const std::string text = std::string(kHead) +
                           "  - name: from a file\n"
                           "    input: in/plan.json\n"
                           "    stage: pre-apply\n"
                           "    fails: [a, b]\n"
                           "    messages:\n"
                           "      a: one\n"
                           "      b: [two, three]\n"
                           "  - name: an error\n"
                           "    json: '{'\n"
                           "    error: INPUT_PARSE\n"
                           "    error_contains: JSON\n";
  auto f = ParseTestFile("dir/x_test.yaml", text);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->policy, "dir/../p.yaml");
  ASSERT_EQ(f->cases.size(), 2u);
  const TestCase& a = f->cases[0];
  EXPECT_EQ(a.line, 3);
  EXPECT_EQ(a.stage, "pre_apply");
  EXPECT_EQ(a.input_kind, InputKind::kFile);
  EXPECT_EQ(a.input, "dir/in/plan.json");
  EXPECT_EQ(a.fails, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(a.messages.size(), 3u);
  EXPECT_EQ(a.messages[2].rule, "b");
  EXPECT_EQ(a.messages[2].text, "three");
  const TestCase& b = f->cases[1];
  EXPECT_EQ(b.input_kind, InputKind::kJson);
  EXPECT_EQ(b.input, "{");
  EXPECT_TRUE(b.expects_error);
  EXPECT_EQ(b.error_code, "INPUT_PARSE");
  EXPECT_EQ(b.error_contains, "JSON");
}

TEST(TestFile, InlineDocumentsBecomeJson) {
  struct Case {
    const char* yaml;
    const char* json;
  } cases[] = {
      {"{a: 1, b: 1.5, c: true, d: null, e: '1', f: 0x1F, g: ~}",
       R"({"a":1,"b":1.5,"c":true,"d":null,"e":"1","f":31,"g":null})"},
      {"[x, \"y\\n\", [], {}]", R"(["x","y\n",[],{}])"},
      {"{1: a, true: b}", R"({"1":"a","true":"b"})"},
      {"!!str 12", R"("12")"},
      {"\"quote \\\" and \\\\ and \\t\"", R"("quote \" and \\ and \t")"},
      {"{base: &b {k: v}, copy: *b}", R"({"base":{"k":"v"},"copy":{"k":"v"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    const std::string text =
        std::string(kHead) + "  - name: c\n    document: " + c.yaml + "\n    fails: []\n";
    auto f = ParseTestFile("t_test.yaml", text);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->cases[0].input_kind, InputKind::kDocument);
    EXPECT_EQ(f->cases[0].input, c.json);
  }
}

TEST(TestFile, ErrorsNameTheFileTheLineAndWhatIsWrong) {
  const std::string c = std::string(kHead) + "  - name: c\n";  // a case opened on line 3
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "t_test.yaml:1: the file holds no test: it needs a policy and cases"},
      {"- a\n", "t_test.yaml:1: a test file is a mapping with policy and cases"},
      {"cases: [{}]\n", "t_test.yaml:1: missing key \"policy\""},
      {"policy: p.yaml\n", "t_test.yaml:1: missing key \"cases\""},
      {"policy: p.yaml\ncases: []\n",
       "t_test.yaml:2: \"cases\" must be a list of one case or more"},
      {"polcy: p.yaml\n",
       "t_test.yaml:1: unknown key \"polcy\" in the test file; did you mean \"policy\"?"},
      {"policy: [p]\ncases: [x]\n", "t_test.yaml:1: \"policy\" must be a text"},
      {"policy: p\nstage: pre-aply\ncases: [x]\n",
       "t_test.yaml:2: stage \"pre-aply\" is none of pre_plan, pre_apply, post_apply, pre_destroy"},
      {std::string(kHead) + "  - just text\n",
       "t_test.yaml:3: a case is a mapping with a name, an input and what must happen"},
      {std::string(kHead) + "  - json: '{}'\n    fails: []\n",
       "t_test.yaml:3: a case without a name"},
      {std::string(kHead) + "  - name: ''\n", "t_test.yaml:3: a case's name must not be empty"},
      {c + "    fails: []\n",
       "t_test.yaml:3: case \"c\": give its input: input (a JSON file), document (written in YAML) "
       "or json (a text)"},
      {c + "    json: '{}'\n    input: a.json\n    fails: []\n",
       "t_test.yaml:3: case \"c\": give only one of input, document and json"},
      {c + "    json: '{}'\n",
       "t_test.yaml:3: case \"c\": say what must happen: fails (the rules that fail, [] for none) "
       "or error (an error code)"},
      {c + "    json: '{}'\n    fails: []\n    error: INPUT_PARSE\n",
       "t_test.yaml:3: case \"c\": fails and error exclude each other"},
      {c + "    json: '{}'\n    error: PARSE\n",
       "t_test.yaml:5: case \"c\": error \"PARSE\" is none of the codes a stage ends with: "
       "CONFIG_FILE_READ, CONFIG_FILE_PARSE, CONFIG_VALIDATION, FILE_SYSTEM, INPUT_MISSING, "
       "INPUT_PARSE, INPUT_INVALID, POLICY_PARSE, RULE_EXECUTION, TEMPLATE_TIMEOUT"},
      {c + "    json: '{}'\n    error: INPUT_PARSE\n    messages: {a: b}\n",
       "t_test.yaml:6: case \"c\": messages go with fails, not with error"},
      {c + "    json: '{}'\n    fails: []\n    error_contains: x\n",
       "t_test.yaml:6: case \"c\": error_contains goes with error"},
      {c + "    json: '{}'\n    fails: {a: 1}\n",
       "t_test.yaml:5: case \"c\": fails must be a list of rule names ([] when every rule passes)"},
      {c + "    json: '{}'\n    fails: [a, b, a]\n",
       "t_test.yaml:5: case \"c\": rule \"a\" is listed twice"},
      {c + "    json: '{}'\n    fails: [a]\n    messages:\n      b: text\n",
       "t_test.yaml:7: case \"c\": messages name rule \"b\", which is not among the rules it "
       "fails"},
      {c + "    fail: [a]\n",
       "t_test.yaml:4: unknown key \"fail\" in a case; did you mean \"fails\"?"},
      {c + "    document:\n      size: .inf\n    fails: []\n",
       "t_test.yaml:5: case \"c\": document: \".inf\" is a number JSON cannot hold"},
      {c + "    document: {[a]: 1}\n    fails: []\n",
       "t_test.yaml:4: case \"c\": document: a key of a document must be a scalar"},
      {c + "    document: !!int x\n    fails: []\n",
       "t_test.yaml:4: case \"c\": document: \"x\" is not a valid !!int"},
      {c + "    document: *nowhere\n",
       "t_test.yaml:4: invalid YAML: unknown anchor \"nowhere\" (column 15)"},
      {"policy: [p\n",
       "t_test.yaml:2: invalid YAML: while parsing a flow sequence: did not find expected ',' or "
       "']' (column 1)"},
      {std::string(kHead) +
           "  - {name: c, json: '{}', fails: []}\n  - {name: c, json: '{}', fails: []}\n",
       "t_test.yaml:4: a second case named \"c\" (the first is on line 3)"},
      {std::string(kHead) +
           "  - {name: a, json: '{}', fails: []}\n  - {name: b, json: '{}', fails: []}\n"
           "  - {name: a, json: '{}', fails: []}\n",
       "t_test.yaml:5: a second case named \"a\" (the first is on line 3)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    auto f = ParseTestFile("t_test.yaml", k.text);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), k.message);
  }
}

TEST(TestFile, AFileThatCannotBeRead) {
  auto f = ReadTestFile("/nonexistent/x_test.yaml");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(),
            "/nonexistent/x_test.yaml: open /nonexistent/x_test.yaml: No such file or directory");
}

}  // namespace
}  // namespace planwarden::testrunner

// Test files: what a valid one reads as, inline documents as JSON, and the
// message for each way a test file can be wrong.
#include <gtest/gtest.h>

#include <string>

#include "testrunner/test_file.h"

namespace planwarden::testrunner {
namespace {

constexpr const char* kHead = "policy: ../p.yaml\ncases:\n";

// The file path "dir/x_test.yaml" shows how relative paths resolve: against the test file's
// folder, joined without being normalized.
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
  // A case's line is the line of its list entry, the "- name" line.
  EXPECT_EQ(a.line, 3);
  // A hyphenated stage name is read in its underscore form.
  EXPECT_EQ(a.stage, "pre_apply");
  EXPECT_EQ(a.input_kind, InputKind::kFile);
  EXPECT_EQ(a.input, "dir/in/plan.json");
  EXPECT_EQ(a.fails, (std::vector<std::string>{"a", "b"}));
  // Messages are flattened to one entry per text: a gives one and b gives two, so there are three,
  // with b's second text at index 2.
  ASSERT_EQ(a.messages.size(), 3u);
  EXPECT_EQ(a.messages[2].rule, "b");
  EXPECT_EQ(a.messages[2].text, "three");
  const TestCase& b = f->cases[1];
  EXPECT_EQ(b.input_kind, InputKind::kJson);
  // An inline json text is kept verbatim. "{" is not valid JSON, yet the file still reads.
  EXPECT_EQ(b.input, "{");
  EXPECT_TRUE(b.expects_error);
  EXPECT_EQ(b.error_code, "INPUT_PARSE");
  EXPECT_EQ(b.error_contains, "JSON");
}

// YAML scalars are converted to JSON. 0x1F becomes 31 and 0o17 becomes 15, while quoted '1' and
// '0o17' stay texts. ~ and !!null '' become null, keys 1 and true become texts, and an unknown tag
// like !custom yields text. With merge keys, written keys win over merged ones, and among merged
// mappings the earlier wins: x comes from *a and y from *b. A !!merge-tagged key merges, but a
// quoted "<<" is an ordinary key.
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
      // Merge keys as in policy files: written keys win, then earlier merged mappings.
      {"{r: &r {type: t, address: x}, c: {<<: *r, address: a.b}}",
       R"({"r":{"type":"t","address":"x"},"c":{"type":"t","address":"a.b"}})"},
      {"[&a {x: 1}, &b {x: 2, y: 2}, {<<: [*a, *b], z: 3}]",
       R"([{"x":1},{"x":2,"y":2},{"x":1,"y":2,"z":3}])"},
      {"[&a {x: 1}, {!!merge m: *a}, {\"<<\": *a}]", R"([{"x":1},{"x":1},{"<<":{"x":1}}])"},
      {"[&a {<<: {x: 1}, y: 2}, {<<: *a}]", R"([{"x":1,"y":2},{"x":1,"y":2}])"},
      // Tags and plain scalars as in policy files.
      {"[!!float 1, !!bool TRUE, !!null '', 1.50, 0o17, '0o17', !custom 5]",
       R"([1,true,null,1.5,15,"0o17","5"])"},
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
      {c + "    document: {<<: 1}\n    fails: []\n",
       "t_test.yaml:4: case \"c\": document: the merge key needs a mapping or a list of mappings"},
      {c + "    document: {<<: [{a: 1}, x]}\n    fails: []\n",
       "t_test.yaml:4: case \"c\": document: the merge key needs a mapping or a list of mappings"},
      {c + "    document: &s\n      x: {<<: *s}\n    fails: []\n",
       "t_test.yaml:5: case \"c\": document: a mapping cannot merge itself"},
      {c + "    document: &s {x: *s}\n    fails: []\n",
       "t_test.yaml:4: case \"c\": document: the document nests deeper than 256 levels"},
      {c + "    <<: 1\n", "t_test.yaml:3: the merge key needs a mapping or a list of mappings"},
      // A key twice in one mapping, wherever the mapping is; merged keys are not written.
      {c + "    json: '{}'\n    fails: []\n    json: '[]'\n",
       "t_test.yaml:6: a second key \"json\" in one mapping (the first is on line 4)"},
      {"policy: p\ncases: [x]\npolicy: q\n",
       "t_test.yaml:3: a second key \"policy\" in one mapping (the first is on line 1)"},
      {c + "    document:\n      a: {b: 1, \"b\": 2}\n    fails: []\n",
       "t_test.yaml:5: a second key \"b\" in one mapping (the first is on line 5)"},
      {c + "    document: {<<: {a: 1}, <<: {b: 1}}\n    fails: []\n",
       "t_test.yaml:4: a second key \"<<\" in one mapping (the first is on line 4)"},
      // One document per file.
      {std::string(kHead) + "  - {name: a, json: '{}', fails: []}\n---\ncases: []\n",
       "t_test.yaml:4: a second YAML document: a test file holds one (put its cases under the "
       "first's cases)"},
      {std::string(kHead) + "  - {name: a, json: '{}', fails: []}\n...\n---\n",
       "t_test.yaml:5: a second YAML document: a test file holds one (put its cases under the "
       "first's cases)"},
      // The policy reader's hints.
      {std::string(kHead) + "\t- {name: a, json: '{}', fails: []}\n",
       "t_test.yaml:3: invalid YAML: while scanning for the next token: found character that "
       "cannot start any token (a tab: YAML indents with spaces only) (column 1)"},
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
    // Every text here must be refused, with exactly the expected message.
    auto f = ParseTestFile("t_test.yaml", k.text);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), k.message);
  }
}

// A case can merge a whole earlier case. "derived" takes its stage and fails from base and
// overrides the name, and its document merges base's document with size replaced by 2.
TEST(TestFile, MergeKeysBuildCases) {
  const std::string text =
      "policy: p.yaml\n"
      "cases:\n"
      "  - &base {name: base, document: &d {kind: a, size: 1}, fails: [r], stage: pre_plan}\n"
      "  - <<: *base\n"
      "    name: derived\n"
      "    document: {<<: *d, size: 2}\n";
  auto f = ParseTestFile("t_test.yaml", text);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_EQ(f->cases.size(), 2u);
  const TestCase& d = f->cases[1];
  EXPECT_EQ(d.name, "derived");
  EXPECT_EQ(d.line, 4);
  EXPECT_EQ(d.stage, "pre_plan");
  EXPECT_EQ(d.fails, (std::vector<std::string>{"r"}));
  // The merged key comes first and the replaced size stays in its place.
  EXPECT_EQ(d.input, R"({"kind":"a","size":2})");
}

TEST(TestFile, AFileThatCannotBeRead) {
  // A file that cannot be opened yields the path, then "open" with the path again, then the
  // system's error text.
  auto f = ReadTestFile("/nonexistent/x_test.yaml");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(),
            "/nonexistent/x_test.yaml: open /nonexistent/x_test.yaml: No such file or directory");
}

}  // namespace
}  // namespace planwarden::testrunner

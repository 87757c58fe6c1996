// Explaining a verdict: what the trace of a condition shows on a document
// (branches, the elements that printed with their place and address, field
// misses, calls), how it is bounded, and its brief form; and that a real
// plan's failed case explains itself in a screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "parser/json.h"
#include "testrunner/explain.h"
#include "testrunner/suite.h"

namespace planwarden::testrunner {
namespace {

// The lines, indented two spaces per level.
std::string render(const Explanation& e) {
  // Joins every trace line into one text, one line per entry, so a whole trace compares against
  // one expected string.
  std::string out;
  for (const ExplainLine& l : e.lines) {
    // A line at depth 2, for example, gets four leading spaces.
    out += std::string(2 * static_cast<size_t>(l.depth), ' ') + l.text + "\n";
  }
  return out;
}

// Parses the JSON and wraps the condition in a rule named "r"; that name is the one the template
// engine's own error text quotes, as in "template: r:1". The `max` argument bounds how many trace
// lines are kept.
Explanation explain(const std::string& condition, const std::string& json, size_t max = 300) {
  auto doc = parser::ParseJSONBytes(json);
  // The JSON is printed with the failure so a malformed case shows which document it was.
  EXPECT_TRUE(doc) << json;
  policy::Rule rule;
  rule.Name = "r";
  rule.Condition = condition;
  // Lines past `max` are not kept but counted in `dropped`, as StaysWithinItsBounds shows.
  return ExplainCondition(rule, (*doc)->Root(), max);
}

// Each case checks three things: the text the condition printed, the trace rendered by depth, and
// that no line was dropped under the default bound of 300. Positions name the column where the
// tested pipeline starts; in "{{ if .x.y }}" the braces, a space, "if" and a space take columns 1
// to 6, so ".x.y" is at 1:7.
TEST(Explain, TracesWhatTheConditionDidOnTheDocument) {
  struct Case {
    const char* what;
    const char* condition;
    const char* json;
    const char* printed;
    const char* trace;
  } cases[] = {
      {"an if not taken, with the missing key it tested", "{{ if .x.y }}true{{ end }}",
       R"({"x": {}})", "", "line 1:7: .x.y: no key \"y\"\nline 1:7: if .x.y: tested <no value>, not taken\n"},
      {"a with taken, on its second line", "{{/* c */}}\n{{ with .a }}{{ .b }}{{ end }}",
       R"({"a": {"b": 1}})", "\n1", "line 2:9: with .a: tested map[b:1], taken\n"},
      {"only the elements that printed, with place, address, calls and nested ranges",
       "{{ range .rc }}{{ range .tags }}{{ if eq . \"bad\" }}{{ . }}{{ end }}{{ end }}{{ end }}",
       R"({"rc": [{"address": "a.x", "tags": ["ok"]}, {"address": "a.y", "tags": ["ok", "bad"]}]})",
       "bad",
       "line 1:10: range .rc: 2 elements, 1 printed\n"
       ".rc[1] (a.y) printed \"bad\"\n"
       "  line 1:25: range .tags: 2 elements, 1 printed\n"
       "  element [1] printed \"bad\"\n"
       "    line 1: eq \"bad\" \"bad\" = true\n"
       "    line 1:39: if eq . \"bad\": tested true, taken\n"},
      {"ranges that break ends",
       "{{ range .l }}{{ range .m }}{{ if . }}{{ . }}{{ break }}{{ end }}{{ end }}{{ end }}",
       R"({"l": [{"m": [0, 1, 2]}, {"m": [3]}]})", "13",
       "line 1:10: range .l: 2 elements, 2 printed\n"
       ".l[0] printed \"1\"\n"
       "  line 1:24: range .m: 3 elements, 1 printed\n"
       "  element [1] printed \"1\"\n"
       "    line 1:35: if .: tested 1, taken\n"
       ".l[1] printed \"3\"\n"
       "  line 1:24: range .m: 1 element, 1 printed\n"
       "  element [0] printed \"3\"\n"
       "    line 1:35: if .: tested 3, taken\n"},
      {"no element printed: the first is traced",
       "{{ range .l }}{{ if .on }}x{{ end }}{{ end }}true", R"({"l": [{"n": 1}, {"n": 2}]})",
       "true",
       "line 1:10: range .l: 2 elements, none printed\n"
       ".l[0] printed nothing\n"
       "  line 1:21: .on: no key \"on\"\n"
       "  line 1:21: if .on: tested <no value>, not taken\n"},
      {"an object ranged by key", "{{ range $k, $v := .m }}{{ if $v }}{{ $k }}{{ end }}{{ end }}",
       R"({"m": {"a-b": {"z": 1}, "b": {}}})", "a-b",
       "line 1:10: range $k, $v := .m: 2 elements, 1 printed\n"
       ".m[\"a-b\"] printed \"a-b\"\n"
       "  line 1:31: if $v: tested map[z:1], taken\n"},
      {"a run that fails still tells what it saw", "{{ range .l }}{{ .x.y }}{{ end }}",
       R"({"l": [{"x": null}]})", "",
       "line 1:10: range .l: 1 element, none printed\n"
       ".l[0] printed nothing\n"
       "the run stopped: template: r:1: executing \"r\": nil pointer evaluating "
       "interface {}.y\n"},
  };
  for (const Case& c : cases) {
    const Explanation e = explain(c.condition, c.json);
    // `printed` is the text the condition wrote, kept apart from the trace lines.
    EXPECT_EQ(e.printed, c.printed) << c.what;
    EXPECT_EQ(render(e), c.trace) << c.what;
    // None of these traces comes near the 300-line default, so nothing may be dropped.
    EXPECT_EQ(e.dropped, 0u) << c.what;
  }
}

// Three bounds are checked: how many elements are traced or listed, how many lines are kept, and
// how long a quoted value may be.
TEST(Explain, StaysWithinItsBounds) {
  std::string json = R"({"l": [)";
  // Builds 500 objects with addresses r.0 to r.499, putting a comma before each one but the first.
  for (int i = 0; i < 500; ++i)
    json += std::string(i ? "," : "") + R"({"address": "r.)" + std::to_string(i) + R"("})";
  json += "]}";
  // Every element prints: two traced, eight more named, the rest counted.
  const Explanation all =
      explain("{{ range .l }}{{ if eq .address .address }}{{ .address }}{{ end }}{{ end }}", json);
  const std::string text = render(all);
  // One header line, then two traced elements of three lines each (the element line, the eq call
  // and the if line), then eight elements listed by one line each: 1 + 6 + 8 = 15.
  EXPECT_EQ(all.lines.size(), 1u + 2 * 3 + 8) << text;
  EXPECT_EQ(all.lines[0].text,
            "line 1:10: range .l: 500 elements, 500 printed (2 traced, 8 more listed)");
  // Elements 0 and 1 are traced and 2 through 9 are listed, so the last line belongs to the tenth
  // element, index 9.
  EXPECT_EQ(all.lines.back().text, ".l[9] (r.9) printed \"r.9\"");
  // The 500 addresses joined would run to thousands of characters, so `printed` is bounded as
  // well.
  EXPECT_LT(all.printed.size(), 200u);
  // Over the line limit: the lines past it are counted, not kept.
  const Explanation cut = explain("{{ range .l }}{{ .address }}{{ end }}", json, 4);
  EXPECT_EQ(cut.lines.size(), 4u);
  EXPECT_EQ(cut.dropped, 7u);
  // A long value is cut in a line, not inside a character.
  const Explanation wide =
      explain("{{ if .t }}{{ end }}", R"({"t": ")" + std::string(100, 'x') + "\u00e9\"}");
  ASSERT_EQ(wide.lines.size(), 1u);
  // The value is cut after 60 characters and marked with "...", which is well before the two-byte
  // character.
  EXPECT_EQ(wide.lines[0].text, "line 1:7: if .t: tested \"" + std::string(60, 'x') + "...\", taken");
}

TEST(Explain, BriefFormKeepsAFewLinesAndPointsToTheRest) {
  const Explanation e = explain("{{ range .l }}{{ if eq .a \"x\" }}{{ .a }}{{ end }}{{ end }}",
                                R"({"l": [{"a": "x"}, {"a": "y"}, {"a": "x"}]})");
  // The brief form shows the heading, then the first trace lines prefixed by a tab: the range
  // header, the element line and the if line, with the eq call line left out. A closing line
  // counts the remaining lines and names the flag that shows them.
  EXPECT_EQ(
      ExplainDetails("r", e, true),
      (std::vector<std::string>{
          "r: the condition printed \"xx\"; trace:", "\tline 1:10: range .l: 3 elements, 2 printed",
          "\t.l[0] printed \"x\"", "\t  line 1:21: if eq .a \"x\": tested true, taken",
          "\t... 4 more lines (--explain shows them)"}));
  const std::vector<std::string> full = ExplainDetails("r", e, false);
  // The full form is the heading plus one entry for each trace line, with nothing cut.
  EXPECT_EQ(full.size(), 1u + e.lines.size());
  EXPECT_EQ(full[2], "\t.l[0] printed \"x\"");
  // The call line that the brief form leaves out is here, indented under its element.
  EXPECT_EQ(full[3], "\t  line 1: eq \"x\" \"x\" = true");
}

// The example library's tag rule on a real plan with 55 resources, most of
// them untagged: the explained failure fits in a screen.
TEST(Explain, ARealPlansFailedCaseFitsInAScreen) {
  // Both variables must be set and the plan fixture must exist; otherwise the test is skipped
  // rather than failed.
  const char* fixtures = std::getenv("PW_FIXTURES");
  const char* source = std::getenv("PW_SOURCE_DIR");
  const std::string plan =
      fixtures == nullptr ? "" : std::string(fixtures) + "/plan/aws-55-resources-tf012.json";
  if (plan.empty() || source == nullptr || !std::filesystem::exists(plan)) {
    GTEST_SKIP() << "fixtures folder absent (PW_FIXTURES unset or empty)";
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pw_explain_test";
  std::filesystem::create_directories(dir);
  const std::string test = (dir / "real_test.yaml").string();
  // Writes a one-case test file that points at the example tag policy and the real plan, and
  // claims that no rule fails.
  std::ofstream(test) << "policy: " << source << "/examples/policies/aws_required_tags.yaml\n"
                      << "cases:\n  - name: a real plan\n    input: " << plan
                      << "\n    fails: []\n";
  SuiteOptions options;
  options.paths = {test};
  options.explain = true;
  std::ostringstream out;
  // The tag rule does fail on this plan while the case expects `fails: []`, so RunSuite returns 1.
  EXPECT_EQ(RunSuite(options, out), 1);
  // The folder is removed once the report is in memory, before any assertion can return early.
  std::filesystem::remove_all(dir);
  const std::string report = out.str();
  // The case's block: from its FAIL line to the next line that is not indented.
  const size_t start = report.find("FAIL ");
  ASSERT_NE(start, std::string::npos) << report;
  size_t lines = 0, widest = 0;
  for (size_t at = start; at < report.size();) {
    const size_t end = report.find('\n', at);
    // The block ends at the first line after its start that does not begin with a space.
    if (at != start && report[at] != ' ') break;
    ++lines;
    widest = std::max(widest, end - at);
    at = end + 1;
  }
  // The whole explained failure, heading included, must take at most 50 lines.
  EXPECT_LE(lines, 50u) << report;
  // The first resource change's element line appears indented eight spaces and names the
  // resource's address.
  EXPECT_NE(report.find("\n        .resource_changes[0] (aws_db_instance.default) printed"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("+ aws_required_tags"), std::string::npos) << report;
}

}  // namespace
}  // namespace planwarden::testrunner

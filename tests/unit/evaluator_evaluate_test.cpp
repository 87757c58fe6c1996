// Stage evaluation: the outcome of each rule, the order of violations, the
// time limit, and the functions of the condition table used from templates.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "evaluator/functions.h"
#include "parser/json.h"
#include "sync/sync.h"
#include "tmpl/parse.h"
#include "types/app_error.h"
#include "types/debug.h"

namespace planwarden::evaluator {
namespace {

using namespace std::chrono_literals;

parser::DocumentPtr json(std::string_view text) {
  auto d = parser::ParseJSONBytes(text);
  EXPECT_TRUE(d.has_value()) << text;
  return *d;
}

Input inputOf(const parser::DocumentPtr& doc) { return {doc->Root(), doc}; }

policy::Rule rule(std::string name, std::string condition, std::string deny = "denied") {
  std::string description = "desc of " + name;
  return {std::move(name), std::move(description), std::move(condition), std::move(deny), ""};
}

// "pass", "violation: <message>", or "<CODE> <message>".
std::string outcomeOf(const policy::Rule& r, std::string_view data,
                      std::chrono::nanoseconds limit = kExecutionTimeLimit) {
  policy::Policy p;
  Evaluator ev(p);
  ev.setTimeLimitForTesting(limit);
  types::Error err = ev.evaluateRule(inputOf(json(data)), r);
  if (!err) return "pass";
  const auto* app = types::errorAs<types::AppError>(err);
  if (app == nullptr) return "plain: " + err.message();
  EXPECT_EQ(app->Category, "POLICY");
  EXPECT_EQ(app->RuleName, r.Name);
  EXPECT_EQ(app->Condition, r.Condition);
  if (app->Code == "POLICY_EVALUATION") {
    EXPECT_FALSE(app->Cause);
    return "violation: " + app->Message;
  }
  EXPECT_TRUE(app->Cause) << app->Code;
  return app->Code + " " + app->Message;
}

TEST(EvaluateRule, Outcomes) {
  struct Case {
    const char* condition;
    const char* deny;
    const char* data;
    const char* want;
  } cases[] = {
      {"true", "x", "{}", "pass"},
      {" true\n", "x", "{}", "pass"},
      {"\xc2\xa0true\xe2\x80\x83", "x", "{}", "pass"},  // Unicode white space is trimmed
      {"True", "no", "{}", "violation: no"},
      {"true.", "no", "{}", "violation: no"},
      {"", "no", "{}", "violation: no"},
      {"{{ if eq .acl \"private\" }}true{{ else }}bucket is {{ .acl }}{{ end }}", "{{ . }}",
       R"({"acl":"public-read"})", "violation: bucket is public-read"},
      // The deny message sees the trimmed output; its own white space stays.
      {"  x  ", "[{{ . }}] ", "{}", "violation: [x] "},
      {"{{ .acl }}", "{{ .acl }}", R"({"acl":"public"})",
       "RULE_EXECUTION Failed to execute rule deny message"},
      {"{{ if }}", "x", "{}", "POLICY_PARSE Failed to parse rule condition template"},
      {"false", "{{ end }}", "{}", "POLICY_PARSE Failed to parse rule deny message template"},
      {"true", "{{ end }}", "{}", "pass"},  // a passing rule never parses its deny message
      {"{{ .a.b }}", "x", R"({"a":null})", "RULE_EXECUTION Failed to execute rule condition"},
      {"{{ divide 1 0 }}", "x", "{}", "RULE_EXECUTION Failed to execute rule condition"},
      // An execution error that mentions the word is not a time-out.
      {"{{ index . \"timeout\" }}", "x", "{}", "RULE_EXECUTION Failed to execute rule condition"},
      {"{{ gt (toInt .count) 2 }}", "x", R"({"count":3})", "pass"},
      {"{{ eq .count 3 }}", "n={{ . }}", R"({"count":3})", "violation: n=false"},
      {"{{ .name | regexMatch \"^prod-\" }}", "x", R"({"name":"prod-db"})", "pass"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcomeOf(rule("r", c.condition, c.deny), c.data), c.want) << c.condition;
  }
}

TEST(EvaluateRule, TimeLimit) {
  const char* loop = "{{ range 1000000000000 }}{{ end }}true";
  EXPECT_EQ(outcomeOf(rule("slow", loop), "{}", 200ms),
            "TEMPLATE_TIMEOUT Rule condition evaluation timed out");
  // A slow deny message is an execution failure of the deny message.
  EXPECT_EQ(outcomeOf(rule("slow_deny", "no", loop), "{}", 200ms),
            "RULE_EXECUTION Failed to execute rule deny message");
}

// With --debug, a failed or late condition or deny message is logged with
// the rule's name and the engine's own text; nothing else is.
TEST(EvaluateRule, DebugLineForExecutionFailures) {
  const char* loop = "{{ range 1000000000000 }}{{ end }}true";
  struct {
    policy::Rule rule;
    std::string want;  // the line after its time stamp, or "" for none
  } cases[] = {
      {rule("nil_field", "{{ .a.b }}"),
       "Rule execution error: nil_field template: nil_field:1: executing \"nil_field\": nil "
       "pointer evaluating interface {}.b"},
      {rule("slow", loop), "Rule execution error: slow template execution timeout after 200ms"},
      {rule("slow_deny", "no", loop),
       "Rule execution error: slow_deny template execution timeout after 200ms"},
      {rule("passes", "true"), ""},
      {rule("violated", "no", "{{ . }}"), ""},
      {rule("unparsed", "{{ end }}"), ""},
  };
  for (const auto& c : cases) {
    types::SetDebugMode(true);
    testing::internal::CaptureStderr();
    (void)outcomeOf(c.rule, R"({"a":null})", 200ms);
    const std::string log = testing::internal::GetCapturedStderr();
    types::SetDebugMode(false);
    const size_t at = log.find("Rule execution error:");
    const std::string line = at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(line, c.want) << c.rule.Name;
    // One line at most, and the last one.
    if (at != std::string::npos) {
      EXPECT_EQ(log.find('\n', at) + 1, log.size()) << log;
    }
  }
  testing::internal::CaptureStderr();
  (void)outcomeOf(rule("quiet", "{{ .a.b }}"), R"({"a":null})");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExecuteTemplateSafely, ReturnsOutputOrErrorOrTimeout) {
  auto parse = [](std::string_view text) {
    auto s = tmpl::Parse("t", text, FunctionTable());
    EXPECT_TRUE(s.has_value()) << text;
    return *s;
  };
  auto doc = json(R"({"a":"x"})");
  ExecutionOutcome ok = executeTemplateSafely(parse("  {{ .a }}\n"), doc->Root(), doc);
  EXPECT_EQ(ok.result, "  x\n");
  EXPECT_FALSE(ok.err);

  ExecutionOutcome bad = executeTemplateSafely(parse("{{ .a.b }}"), doc->Root(), doc);
  EXPECT_TRUE(bad.err);
  EXPECT_FALSE(bad.timed_out);

  auto start = std::chrono::steady_clock::now();
  ExecutionOutcome late =
      executeTemplateSafely(parse("{{ range 1000000000000 }}{{ end }}"), doc->Root(), doc, 100ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(late.timed_out);
  EXPECT_EQ(late.result, "");
  EXPECT_EQ(late.err.message(), "template execution timeout after 100ms");
}

// A worker past its limit is stopped: it would otherwise walk this list for
// hours, holding a CPU (and the rules after it, or the next test case, would
// run short of it). It keeps its data while it may still read it (the
// sanitizers watch that) and frees it once it has stopped.
TEST(ExecuteTemplateSafely, ALateWorkerStopsAndThenFreesItsData) {
  std::string text = "{\"l\":[";
  for (int i = 0; i < 20000; ++i) text.append(i ? ",{\"x\":\"v\"}" : "{\"x\":\"v\"}");
  text += "]}";
  tmpl::TemplateSetPtr set;
  {
    auto parsed = tmpl::Parse(
        "t", "{{ range 1000000000 }}{{ range $.l }}{{ .x }}{{ end }}{{ end }}", FunctionTable());
    ASSERT_TRUE(parsed.has_value());
    set = *parsed;
  }
  parser::DocumentPtr doc = json(text);
  std::weak_ptr<const parser::Document> watch = doc;
  ExecutionOutcome late = executeTemplateSafely(set, doc->Root(), doc, 1ms);
  ASSERT_TRUE(late.timed_out);
  doc.reset();
  set.reset();
  // (The guard only turns a hang into a failure.)
  const auto guard = std::chrono::steady_clock::now() + 60s;
  while (!watch.expired() && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Evaluate, StagesOrderAndStopping) {
  policy::Policy p;
  p.PrePlan = {rule("first", "no", "m1"), rule("second", "true"), rule("third", "nope", "m3")};
  p.PreApply = {rule("bad_one", "no", "m"), rule("bad_two", "no", "m"),
                rule("broken", "{{ end }}")};
  Evaluator ev = New(p);
  auto doc = json("{}");

  Outcome plan = ev.Evaluate(inputOf(doc), "pre_plan");
  EXPECT_FALSE(plan.err);
  EXPECT_FALSE(plan.passed);
  ASSERT_EQ(plan.violations.size(), 2u);
  EXPECT_EQ(plan.violations[0].RuleName, "first");
  EXPECT_EQ(plan.violations[0].Description, "desc of first");
  EXPECT_EQ(plan.violations[0].DenyMessage, "m1");
  EXPECT_EQ(plan.violations[1].RuleName, "third");

  // An error after violations drops them.
  Outcome apply = ev.Evaluate(inputOf(doc), "pre_apply");
  EXPECT_FALSE(apply.passed);
  EXPECT_TRUE(apply.violations.empty());
  EXPECT_EQ(apply.err.message(), "[POLICY_PARSE] Failed to parse rule condition template");

  Outcome empty = ev.Evaluate(inputOf(doc), "post_apply");
  EXPECT_TRUE(empty.passed);
  EXPECT_FALSE(empty.err);

  Outcome wrong = ev.Evaluate(inputOf(doc), "pre-plan");
  EXPECT_FALSE(wrong.passed);
  EXPECT_EQ(wrong.err.message(), "invalid stage: pre-plan");
  EXPECT_EQ(types::errorAs<types::AppError>(wrong.err), nullptr);
}

// The condition functions through real templates, on a small document.
// A worker that cannot be started is an error that says so.
TEST(Evaluate, AWorkerThatCannotStartIsAnError) {
  auto doc = *parser::ParseJSONBytes("{}");
  policy::Policy p;
  p.PrePlan = {{"one", "", "true", "m", ""}, {"two", "", "true", "m", ""}};
  Evaluator ev(p);
  sync::RefuseWorkersForTesting(true);
  Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
  sync::RefuseWorkersForTesting(false);
  EXPECT_EQ(out.err.message(), "[INTERNAL] Failed to start a worker thread");
  const auto* app = types::errorAs<types::AppError>(out.err);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->RuleName, "one");
  EXPECT_EQ(app->Cause.message(), "cannot start a worker thread: Resource temporarily unavailable");
}

TEST(ConditionFunctions, ThroughTemplates) {
  const char* data = R"({"count":3,"n":7,"list":["a","b"],"tags":{"b":"2","a":"1"},
                         "name":"prod-web","nul":null})";
  struct Case {
    const char* tmpl;
    const char* want;  // "ERROR" for an execution error
  } cases[] = {
      {"{{ divide 7 -2 }} {{ mod -7 2 }}", "-3 -1"},
      {"{{ divide .n 2 }}", "ERROR"},
      {"{{ divide (toInt .n) 2 }}", "3"},
      {"{{ toString 0.00001 }} {{ 0.00001 }}", "0.00001 1e-05"},
      {"{{ toInt \"42\" }} {{ toInt 3.9 }} {{ toInt 1e19 }}", "42 3 -9223372036854775808"},
      {"{{ toInt \" 42\" }}", "ERROR"},
      {"{{ toBool \"True\" }} {{ toBool \"yes\" }} {{ toBool 1 }}", "true false false"},
      {"{{ len \"h\xc3\xa9llo\" }} {{ len .missing }} {{ len (split \"a,b\" \",\") }}", "6 0 0"},
      {"{{ index .list 0 }}", "a"},
      {"{{ index .list (index . \"count\") }}", "ERROR"},
      {"{{ .absent }}", "<no value>"},
      {"{{ index . \"absent\" }}", "ERROR"},
      {"{{ dict \"a\" 1 \"a\" 2 }}", "map[a:2]"},
      {"{{ dict \"a\" 1 \"b\" }}", "ERROR"},
      {"{{ regexMatch \"[\" \"x\" }} {{ regexReplace \"(\" \"y\" \"abc\" }}", "false abc"},
      {"{{ regexReplace \"a(b)\" \"[$1]\" \"xaby\" }}", "x[b]y"},
      {"{{ regexFindAll \"a.\" \"a1a2a3\" 2 }}", "[a1 a2]"},
      {"{{ eq nil .missing }} {{ ne 1 1.0 }}", "true true"},
      {"{{ typeOf .count }} {{ typeOf (len .x) }}", "float64 int"},
      {"{{ debug (dict \"b\" 1 \"a\" \"x\") }}", "map[string]interface {}{\"a\":\"x\", \"b\":1}"},
      {"{{ range $k, $v := .tags }}{{ $k }}={{ $v }};{{ end }}", "a=1;b=2;"},
      {"{{ keys .tags }} {{ join (keys .tags) \"+\" }}", "[a b] a+b"},
      {"{{ join .list \",\" }}", "ERROR"},
      {"{{ .name | hasPrefix \"prod\" }} {{ hasPrefix .name \"prod\" }}", "false true"},
      {"{{ ge .count 3.0 }} {{ ge .count 3 }}", "ERROR"},
      {"{{ ge .count 3.0 }}", "true"},
      {"{{ .nul.x }}", "ERROR"},
      {"{{ append .list \"c\" }} {{ list }}", "[a b c] []"},
  };
  auto doc = json(data);
  for (const auto& c : cases) {
    auto set = tmpl::Parse("t", c.tmpl, FunctionTable());
    ASSERT_TRUE(set.has_value()) << c.tmpl << ": " << set.error().message();
    ExecutionOutcome r = executeTemplateSafely(*set, doc->Root(), doc);
    EXPECT_EQ(r.err ? std::string("ERROR") : r.result, c.want) << c.tmpl;
  }
}

// Values built in templates nest as deep as the template makes them, and
// patterns as deep as their texts: printing, comparing and compiling them
// fit the workers' small stacks.
TEST(ConditionFunctions, DeepValuesAndPatternsOnTheWorkers) {
  const std::string build =
      "{{ $a := list }}{{ $b := list }}{{ $c := list 1 }}{{ range 100000 }}"
      "{{ $a = list $a }}{{ $b = list $b }}{{ $c = list $c }}{{ end }}";
  const std::string deep_pattern = std::string(5000, '(') + "a" + std::string(5000, ')');
  const struct {
    std::string tmpl;
    const char* want;
  } cases[] = {
      {build + "{{ eq $a $b }} {{ eq $a $c }} {{ ne $b $c }}", "true false true"},
      {build + "{{ len (toString $a) }} {{ len (printf \"%v\" $c) }} {{ len (print $a) }}",
       "200002 200003 200002"},
      {build + "{{ len (debug $a) }} {{ len (html $c) }}", "1600016 200003"},
      {"{{ regexMatch \"" + deep_pattern + "\" \"a\" }}", "true"},
      {"{{ regexReplace \"" + deep_pattern + "\" \"b\" \"xay\" }}", "xby"},
  };
  auto doc = json("{}");
  for (const auto& c : cases) {
    auto set = tmpl::Parse("t", c.tmpl, FunctionTable());
    ASSERT_TRUE(set.has_value()) << set.error().message();
    ExecutionOutcome r = executeTemplateSafely(*set, doc->Root(), doc);
    EXPECT_EQ(r.err ? "ERROR " + r.err.message() : r.result, c.want) << c.tmpl.substr(0, 80);
  }
}

}  // namespace
}  // namespace planwarden::evaluator

// Real Terraform documents from the shared fixtures folder: conditions that
// navigate them print what the files hold, and a small realistic policy
// gives the verdicts worked out from the files. Skips when the folder is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "evaluator/functions.h"
#include "parser/json.h"
#include "tmpl/parse.h"

namespace planwarden::evaluator {
namespace {

namespace fs = std::filesystem;

// Returns the folder named by PW_FIXTURES, or an empty string when the variable is unset or does
// not name a directory; REQUIRE_FIXTURES takes that empty string to mean the fixtures are absent.
std::string fixtureDir() {
  const char* dir = std::getenv("PW_FIXTURES");
  if (dir == nullptr || !fs::is_directory(dir)) return "";
  return dir;
}

// Declares a local string under the given name and skips the test when it is empty, so it must
// stand as a statement at the top of a test body. GTEST_SKIP returns from the body, so no later
// step runs without the folder.
#define REQUIRE_FIXTURES(dir)                                                  \
  const std::string dir = fixtureDir();                                        \
  if (dir.empty()) GTEST_SKIP() << "fixtures folder absent (PW_FIXTURES unset)"

// Records a failure for a file that does not parse but still returns, with a null pointer, so each
// caller decides whether to stop with its own ASSERT.
parser::DocumentPtr load(const std::string& path) {
  auto d = parser::ParseJSON(path);
  EXPECT_TRUE(d.has_value()) << path;
  return d.has_value() ? *d : nullptr;
}

TEST(Fixtures, ConditionsNavigateRealPlans) {
  REQUIRE_FIXTURES(dir);
  struct Case {
    const char* file;
    const char* tmpl;
    const char* want;  // "ERROR" for an execution error
  } cases[] = {
      {"plan/aws-tags-variety.json",
       "{{ range .resource_changes }}{{ if eq .type \"aws_dynamodb_table\" }}"
       "{{ .change.after.tags.tag1 }}{{ end }}{{ end }}",
       "test"},
      {"plan/aws-55-resources-tf012.json",
       "{{ range .resource_changes }}{{ if eq .address \"aws_subnet.eks_subnet1\" }}"
       "{{ index .change.after.tags \"kubernetes.io/cluster/123456789123-acme-corp-eks\" }}"
       "{{ end }}{{ end }}",
       "shared"},
      {"plan/null-deep-nested-modules.json",
       "{{ range .planned_values.root_module.child_modules }}{{ range .child_modules }}"
       "{{ range .resources }}{{ .address }}{{ end }}{{ end }}{{ end }}",
       "module.foo.module.bar.null_resource.baz"},
      {"plan/null-deep-nested-modules.json", "{{ .planned_values.root_module.resources }}",
       "<no value>"},
      {"plan/aws-destroy-all.json",
       "{{ range .resource_changes }}{{ .change.after.tags }}{{ end }}", "ERROR"},
      {"plan/aws-destroy-all.json",
       "{{ range .resource_changes }}{{ with .change.before }}{{ len .tags }}{{ end }}{{ end }}",
       "00000000"},
      {"plan/null-count-outputs-tf12.json",
       "{{ range .resource_changes }}{{ .address }}={{ .change.after.triggers }};{{ end }}",
       "module.foo.null_resource.aliased=<nil>;module.foo.null_resource.foo=map[foo:bar];"
       "null_resource.bar=<no value>;null_resource.baz[0]=<no value>;"
       "null_resource.baz[1]=<no value>;null_resource.baz[2]=<no value>;"
       "null_resource.foo=map[foo:bar];"},
      {"plan/github-foreach-module-drift.json",
       "{{ range .resource_drift }}{{ if eq .type \"github_repository\" }}"
       "{{ .change.before.repo_id }} {{ toString .change.before.repo_id }}{{ end }}{{ end }}",
       "4.47641855e+08 447641855"},
      {"plan/github-foreach-module-drift.json",
       "{{ range .resource_drift }}{{ if eq .type \"github_repository\" }}"
       "{{ eq .change.before.repo_id 447641855 }} "
       "{{ eq (toInt .change.before.repo_id) 447641855 }}{{ end }}{{ end }}",
       "false true"},
      {"plan/aws-tags-variety.json",
       "{{ range .resource_changes }}{{ range .change.after.tags }}{{ end }}{{ end }}", "ERROR"},
      {"plan/aws-destroy-all.json", "{{ index . \"comment-for-reader\" | typeOf }}", "string"},
  };
  // Each file is parsed once, however many cases use it. operator[] inserts a null entry first, so
  // a file that fails to load stays null and the ASSERT below stops the test.
  std::map<std::string, parser::DocumentPtr> docs;
  for (const auto& c : cases) {
    auto& doc = docs[c.file];
    if (!doc) doc = load(dir + "/" + c.file);
    ASSERT_TRUE(doc) << c.file;
    // Templates are parsed with the same function table the evaluator uses, so these cases see
    // exactly the functions a rule condition sees.
    auto set = tmpl::Parse("t", c.tmpl, FunctionTable());
    ASSERT_TRUE(set.has_value()) << set.error().message();
    // Runs under the default time limit. Passing the document keeps it alive for the worker that
    // reads Root().
    ExecutionOutcome r = executeTemplateSafely(*set, doc->Root(), doc);
    EXPECT_EQ(r.err ? std::string("ERROR") : r.result, c.want) << c.file << ": " << c.tmpl;
  }
}

// Counts delete actions, and created AWS resources without tags.
policy::Policy realisticPolicy() {
  // Each condition counts into $n and prints "true" only when the count is zero; otherwise it
  // prints the count, which the deny message shows through "{{ . }}". For example, eight delete
  // actions give the condition output "8" and the message "8 deletions".
  policy::Policy p;
  // The second rule counts a change only when its type starts with "aws_", one of its actions is
  // "create", change.after is not empty (the "with" skips it otherwise), and its tags are empty or
  // absent.
  p.PreApply = {
      {"no_deletes", "Plans must not delete anything.",
       "{{ $n := 0 }}{{ range .resource_changes }}{{ range .change.actions }}"
       "{{ if eq . \"delete\" }}{{ $n = add $n 1 }}{{ end }}{{ end }}{{ end }}"
       "{{ if eq $n 0 }}true{{ else }}{{ $n }}{{ end }}",
       "{{ . }} deletions", "deny"},
      {"tag_new_aws_resources", "New AWS resources must be tagged.",
       "{{ $n := 0 }}{{ range $rc := .resource_changes }}{{ if hasPrefix $rc.type \"aws_\" }}"
       "{{ $create := false }}{{ range $rc.change.actions }}{{ if eq . \"create\" }}"
       "{{ $create = true }}{{ end }}{{ end }}{{ if $create }}{{ with $rc.change.after }}"
       "{{ if not .tags }}{{ $n = add $n 1 }}{{ end }}{{ end }}{{ end }}{{ end }}{{ end }}"
       "{{ if eq $n 0 }}true{{ else }}{{ $n }}{{ end }}",
       "{{ . }} untagged", "deny"},
  };
  return p;
}

TEST(Fixtures, RealisticPolicyOnEveryPlan) {
  REQUIRE_FIXTURES(dir);
  // Violation messages per plan, worked out from the files; plans not listed pass.
  const std::map<std::string, std::string> want = {
      {"aws-55-resources-tf012.json", "25 untagged"},
      {"aws-destroy-all.json", "8 deletions"},
      {"aws-ec2-rds-prior-state-tf014.json", "5 untagged"},
      {"aws-lambda-drift-delete-update.json", "2 deletions|2 untagged"},
      {"aws-noop-update-create-nonascii.json", "1 untagged"},
      {"aws-tags-variety.json", "1 untagged"},
      {"local-file-replace.json", "1 deletions"},
      {"tfcoremock-complex-destroy.json", "1 deletions"},
  };
  // One evaluator serves every plan in the folder, so the rules are the same for all files.
  const policy::Policy policy = realisticPolicy();
  const Evaluator ev = New(policy);
  int plans = 0;
  // Directory order is unspecified; each result is checked against its file name, so the order of
  // the walk does not matter.
  for (const auto& entry : fs::directory_iterator(dir + "/plan")) {
    const std::string name = entry.path().filename().string();
    auto doc = load(entry.path().string());
    ASSERT_TRUE(doc);
    // pre_apply is the only stage that realisticPolicy fills.
    Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_apply");
    ASSERT_FALSE(out.err) << name << ": " << out.err.message();
    std::string got;
    // Messages are joined with "|" in the order the violations are returned. For a file that
    // breaks both rules this gives "2 deletions|2 untagged", with no_deletes first.
    for (const auto& v : out.violations) got += (got.empty() ? "" : "|") + v.DenyMessage;
    auto it = want.find(name);
    EXPECT_EQ(got, it == want.end() ? "" : it->second) << name;
    // A plan passes exactly when the table lists no message for it.
    EXPECT_EQ(out.passed, it == want.end()) << name;
    ++plans;
  }
  // Pins the number of plan files, so adding a fixture or losing one fails here rather than going
  // untested.
  EXPECT_EQ(plans, 20);
}

}  // namespace
}  // namespace planwarden::evaluator

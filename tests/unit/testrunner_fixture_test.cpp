// Fixtures cut from plans: what is kept, what is hidden, and that no
// sensitive value of a plan survives the cut, on our own plan and on the
// real plans of the fixtures folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "parser/json.h"
#include "testrunner/fixture.h"
#include "testrunner/test_file.h"
#include "value/json_write.h"
#include "value/print.h"

namespace planwarden::testrunner {
namespace {

namespace fs = std::filesystem;
using value::Kind;
using value::Value;

// Our plan: secrets marked sensitive, named like secrets, in a module, in
// the configuration, in outputs and variables; each secret text unique.
constexpr const char* kPlan = R"({"format_version": "1.2",
 "variables": {"db_password": {"value": "S-var"}},
 "planned_values": {"root_module": {"resources": [
   {"address": "aws_db_instance.main", "values": {"password": "S-planned", "port": 5432, "blob": {"k": ["S-list"]}},
    "sensitive_values": {"password": true, "blob": {"k": [true]}}},
   {"address": "aws_s3_bucket.logs", "values": {"bucket": "logs"}, "sensitive_values": {}}],
   "child_modules": [{"address": "module.net", "resources": [{"address": "module.net.aws_vpc.this[0]", "values": {"cidr_block": "10.0.0.0/16"}, "sensitive_values": {}}]}]}},
 "resource_changes": [
   {"address": "aws_db_instance.main", "change": {"actions": ["create"], "before": null,
     "after": {"password": "S-after", "port": 5432, "kms_key_id": null, "tags": {"Owner": "me", "Api": "S-tag"}, "conn": {"uri": "S-uri", "n": 7}},
     "after_unknown": {"kms_key_id": true}, "after_sensitive": {"password": true, "tags": {"Api": true}, "conn": true}}},
   {"address": "aws_s3_bucket.logs", "change": {"actions": ["create"], "after": {"bucket": "logs"}}},
   {"address": "module.net.aws_vpc.this[0]", "change": {"actions": ["update"], "before": {"client_secret": "S-before"},
     "after": {"api_token": 42, "private_key": {"pem": "S-pem"}}, "generated_config": "S-hcl", "after_unknown": {"id": true}}}],
 "output_changes": {"pw": {"after": "S-output", "after_sensitive": true}},
 "configuration": {"provider_config": {"aws": {"expressions": {"access_key": {"constant_value": "S-provider"}}},
                                       "unused": {"expressions": {"region": {"constant_value": "S-unused"}}}},
   "root_module": {"resources": [{"address": "aws_db_instance.main", "provider_config_key": "aws", "expressions": {"password": {"constant_value": "S-config"}}},
                                 {"address": "aws_s3_bucket.logs", "provider_config_key": "unused"}],
     "module_calls": {"net": {"source": "./net", "module": {"resources": [{"address": "aws_vpc.this", "provider_config_key": "net:aws"}]}}}}}})";

// A cut fixture in two forms: the written JSON text, and that text parsed again, which is null
// when it fails to parse.
struct Cut {
  parser::DocumentPtr reread;
  std::string json;
};

// Cuts `plan` down to the resources whose addresses are in `keep`, writes the result as JSON
// indented by 2 and parses it back. Assertions on the reparsed document then test what a fixture
// file would hold.
Cut cut(const std::string& plan, const std::set<std::string>& keep) {
  auto doc = parser::ParseJSONBytes(plan);
  EXPECT_TRUE(doc) << doc.error().message();
  // The cut value lives in this arena, so it is written out to text before the function returns.
  value::Arena arena;
  std::string json;
  value::AppendJSON(json, CutFixture(arena, (*doc)->Root(), keep), 2);
  auto reread = parser::ParseJSONBytes(json);
  EXPECT_TRUE(reread) << json;
  return {reread ? *reread : nullptr, json};
}

// Walks a path from `v`: a step "#n" takes item n of a list, and any other step looks up that key
// in an object. For example, {"resource_changes", "#0", "change"} gives the first change.
Value at(Value v, std::initializer_list<std::string_view> path) {
  for (std::string_view k : path) {
    if (!k.empty() && k[0] == '#') {
      v = v.Items()[std::stoul(std::string(k.substr(1)))];
    } else {
      v = v.Find(k);
    }
  }
  return v;
}

TEST(Fixture, KeepsTheChosenResourcesInTheirShapeAndHidesEverySecret) {
  // Keeping two of the plan's three resources drops the S3 bucket along with the provider
  // configuration that only it uses.
  Cut c = cut(kPlan, {"aws_db_instance.main", "module.net.aws_vpc.this[0]"});
  ASSERT_NE(c.reread, nullptr);
  // Every secret text in kPlan begins with "S-", so finding none anywhere in the output proves
  // that every secret was hidden or dropped.
  EXPECT_EQ(c.json.find("S-"), std::string::npos) << c.json;
  const Value root = c.reread->Root();
  const Value db = at(root, {"resource_changes", "#0", "change"});
  struct Want {
    Value got;
    std::string printed;
  };
  // Hidden texts print as REDACTED, and hidden numbers as 0 (conn.n and api_token), while the key
  // stays. A whole object marked true, like conn, hides every value in it. A null prints as <nil>,
  // and a dropped section prints as <no value>.
  const Want wants[] = {
      {at(db, {"after", "password"}), "REDACTED"},
      {at(db, {"after", "port"}), "5432"},
      {at(db, {"after", "kms_key_id"}), "<nil>"},
      {at(db, {"after", "tags"}), "map[Api:REDACTED Owner:me]"},
      {at(db, {"after", "conn"}), "map[n:0 uri:REDACTED]"},
      {at(db, {"after_unknown"}), "map[kms_key_id:true]"},
      {at(db, {"after_sensitive", "conn"}), "true"},
      {at(root, {"resource_changes", "#1", "change", "after"}),
       "map[api_token:0 private_key:map[pem:REDACTED]]"},
      {at(root, {"resource_changes", "#1", "change", "before"}), "map[client_secret:REDACTED]"},
      {at(root, {"resource_changes", "#1", "change", "generated_config"}), "REDACTED"},
      {at(root, {"planned_values", "root_module", "resources", "#0", "values"}),
       "map[blob:map[k:[REDACTED]] password:REDACTED port:5432]"},
      {at(root,
          {"planned_values", "root_module", "child_modules", "#0", "resources", "#0", "address"}),
       "module.net.aws_vpc.this[0]"},
      {at(root, {"configuration", "root_module", "module_calls", "net", "module", "resources", "#0",
                 "address"}),
       "aws_vpc.this"},
      {at(root, {"configuration", "provider_config"}),
       "map[aws:map[expressions:map[access_key:map[constant_value:REDACTED]]]]"},
      {at(root, {"variables"}), "<no value>"},
      {at(root, {"output_changes"}), "<no value>"},
  };
  for (const Want& w : wants) EXPECT_EQ(value::Printed(w.got), w.printed);
  // Two of the three resource changes remain, and one of the two root planned resources.
  EXPECT_EQ(at(root, {"resource_changes"}).Items().size(), 2u);
  EXPECT_EQ(at(root, {"planned_values", "root_module", "resources"}).Items().size(), 1u);
  // A value that is kept stays a number and is not turned into text.
  EXPECT_EQ(at(db, {"after", "port"}).kind(), Kind::kNumber);
}

TEST(Fixture, DropsModulesAndCallsThatLeadToNoChosenResource) {
  // Keeping only the bucket leaves no resource in the module. Both its planned child module and
  // its module call go, and only the provider the bucket uses stays. That provider's region is
  // neither marked nor secret-named, so its text survives.
  Cut c = cut(kPlan, {"aws_s3_bucket.logs"});
  const Value root = c.reread->Root();
  EXPECT_TRUE(at(root, {"planned_values", "root_module", "child_modules"}).IsNoValue());
  EXPECT_TRUE(at(root, {"configuration", "root_module", "module_calls"}).IsNoValue());
  EXPECT_EQ(value::Printed(at(root, {"configuration", "provider_config"})),
            "map[unused:map[expressions:map[region:map[constant_value:S-unused]]]]");
}

TEST(Fixture, SecretNamesAndAddressesInDenyMessages) {
  // Judged by the results: "DB-Password" and "access_key" are secret names, but "AccessKey" is
  // not.
  for (auto [key, secret] :
       std::initializer_list<std::pair<const char*, bool>>{{"password", true},
                                                           {"DB-Password", true},
                                                           {"client_secret", true},
                                                           {"api_token", true},
                                                           {"private_key_pem", true},
                                                           {"AccessKey", false},
                                                           {"access_key", true},
                                                           {"name", false},
                                                           {"kms_key_id", false},
                                                           {"tags", false}}) {
    EXPECT_EQ(SecretName(key), secret) << key;
  }
  const std::vector<std::string> all = {"aws_s3_bucket.a", "aws_s3_bucket.ab",
                                        "module.m.aws_s3_bucket.a", "aws_vpc.v[0]"};
  // NamedIn matches whole addresses only. "aws_s3_bucket.abc" matches neither ".a" nor ".ab", and
  // "aws_vpc.v[0][1]" does not match "aws_vpc.v[0]".
  EXPECT_EQ(NamedIn("public: aws_s3_bucket.a, aws_vpc.v[0]", all),
            (std::vector<std::string>{"aws_s3_bucket.a", "aws_vpc.v[0]"}));
  // The module address is found, but "aws_s3_bucket.a" inside it is not reported as a second
  // match.
  EXPECT_EQ(NamedIn("bad: module.m.aws_s3_bucket.a", all),
            (std::vector<std::string>{"module.m.aws_s3_bucket.a"}));
  EXPECT_EQ(NamedIn("aws_s3_bucket.abc aws_vpc.v[0][1]", all), (std::vector<std::string>{}));
}

TEST(JSONWrite, EscapesWhatJSONAndYAMLBlocksRefuseAndReadsBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\u000d")"},
      {std::string("nul\0del\x7f", 8), R"("nul\u0000del\u007f")"},
      {"\xc2\x85 \xe2\x80\xa8 \xef\xbb\xbf \xc3\xa9", R"("\u0085 \u2028 \ufeff é")"},
  };
  for (const auto& [text, want] : cases) {
    std::string got;
    value::AppendJSONString(got, text);
    EXPECT_EQ(got, want);
    auto doc = parser::ParseJSONBytes("[" + got + "]");
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)->Root().Items()[0].AsText(), text);
  }
  auto doc =
      parser::ParseJSONBytes(R"({"n": [1000000, 0.5, -0, 1e300, 12345678.25], "e": {}, "l": []})");
  std::string got;
  value::AppendJSON(got, (*doc)->Root(), 0);
  // With indent 0 the output is compact and object keys come out sorted (e, l, n). -0 keeps its
  // sign and 1e300 is written 1e+300.
  EXPECT_EQ(got, R"({"e":{},"l":[],"n":[1000000,0.5,-0,1e+300,12345678.25]})");
}

TEST(Fixture, ACaseReadsBackAsATestCaseOfTheSameDocument) {
  // The process id keeps parallel runs from sharing one folder.
  const fs::path dir = fs::temp_directory_path() / ("pw_fixture_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plan.json") << kPlan;
  std::ostringstream out;
  FixtureRequest req;
  req.plan_path = (dir / "plan.json").string();
  req.addresses = {"aws_db_instance.main"};
  // Quotes and a colon in the name test that RunFixture escapes it for YAML.
  req.case_name = "a \"quoted\": name";
  auto ran = RunFixture(req, out);
  ASSERT_TRUE(ran) << ran.error().message();
  // RunFixture's output is placed under a "cases:" line, so it must read as one list entry of a
  // test file.
  auto file = ParseTestFile("t_test.yaml", "policy: p.yaml\ncases:\n" + out.str());
  ASSERT_TRUE(file) << file.error().message() << "\n" << out.str();
  ASSERT_EQ(file->cases.size(), 1u);
  EXPECT_EQ(file->cases[0].name, req.case_name);
  Cut c = cut(kPlan, {"aws_db_instance.main"});
  auto doc = parser::ParseJSONBytes(file->cases[0].input);
  ASSERT_TRUE(doc);
  // The case's input must equal a direct cut of the same plan, compared by printed form.
  EXPECT_EQ(value::Printed((*doc)->Root()), value::Printed(c.reread->Root()));
  fs::remove_all(dir);
}

// Every text a plan holds behind a sensitive mark or a secret-named key, and
// every other text.
void collect(Value v, Value mirror, bool hidden, std::set<std::string>& secret,
             std::set<std::string>& open) {
  // Once hidden, a subtree stays hidden. A true bool in the mirror hides everything below it.
  hidden = hidden || (mirror.is(Kind::kBool) && mirror.AsBool());
  if (v.IsText()) (hidden ? secret : open).insert(std::string(v.AsText()));
  if (v.is(Kind::kList)) {
    for (size_t i = 0; i < v.Items().size(); ++i) {
      // The mirror's item is used only when the mirror is a list long enough; otherwise an empty
      // Value serves, which is neither a bool nor a list and so marks nothing.
      const Value m =
          mirror.is(Kind::kList) && i < mirror.Items().size() ? mirror.Items()[i] : Value();
      collect(v.Items()[i], m, hidden, secret, open);
    }
  }
  if (!v.is(Kind::kObject)) return;
  for (const value::Member& m : v.Members()) {
    const std::string_view k = m.key.AsText();
    // Keys are recorded as open texts, so a secret equal to some key name is not held against the
    // cut.
    open.insert(std::string(k));  // keys stay: only values are hidden
    Value sub = mirror.is(Kind::kObject) ? mirror.Find(k) : Value();
    // The mirrors for after, before and values come from their sibling sensitive maps, not from
    // the mirror passed down.
    if (k == "after") sub = v.Find("after_sensitive");
    if (k == "before") sub = v.Find("before_sensitive");
    if (k == "values") sub = v.Find("sensitive_values");
    // The marks themselves are never walked as data.
    if (k == "after_unknown" || k.ends_with("_sensitive") || k == "sensitive_values") continue;
    // A secret-like key name hides its whole value, as the mark does.
    collect(m.value, sub, hidden || SecretName(k), secret, open);
  }
}

TEST(FixtureOnRealPlans, NoSensitiveValueSurvives) {
  const char* dir = std::getenv("PW_FIXTURES");
  if (dir == nullptr || !fs::is_directory(dir)) {
    GTEST_SKIP() << "Terraform fixtures folder absent (PW_FIXTURES=" << (dir ? dir : "unset")
                 << "); skipping";
  }
  size_t hidden_total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    SCOPED_TRACE(e.path().string());
    auto doc = parser::ParseJSON(e.path().string());
    ASSERT_TRUE(doc);
    // Every resource is kept, so texts can only disappear from the output by being hidden, never
    // by being dropped.
    const std::vector<std::string> all = ResourceAddresses((*doc)->Root());
    value::Arena arena;
    std::string json;
    value::AppendJSON(json, CutFixture(arena, (*doc)->Root(), {all.begin(), all.end()}), 2);
    ASSERT_TRUE(parser::ParseJSONBytes(json));
    std::set<std::string> secret, open;
    collect((*doc)->Root(), Value(), false, secret, open);
    for (const std::string& s : secret) {
      // Texts shorter than 3 characters, and texts that also appear openly elsewhere, would be
      // found in the output without any leak, so they are skipped.
      if (s.size() < 3 || open.count(s) > 0) continue;
      std::string quoted;
      // The text is searched for in its quoted JSON form, so only a whole string value matches.
      value::AppendJSONString(quoted, s);
      EXPECT_EQ(json.find(quoted), std::string::npos) << s;
      ++hidden_total;
    }
  }
  // The test fails if no real plan held anything to check at all.
  EXPECT_GT(hidden_total, 0u) << "no real plan held a sensitive value to check";
}

}  // namespace
}  // namespace planwarden::testrunner

// The typo detector and the unknown-value detector over the cases of one
// rule: which references miss a key no input holds, which are read in no
// input, and which read a value Terraform leaves unknown until apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluator/evaluator.h"
#include "parser/json.h"
#include "testrunner/field_misses.h"

namespace planwarden::testrunner {
namespace {

// The three lists one run yields: chains read where no input holds the key, chains never read in
// any input, and reads of values left unknown, each formatted by `run`.
struct Heard {
  std::vector<std::string> misses, unread, unknown;
};

// Runs a pre_apply rule with `condition` on each document, as the cases of
// one policy, and reports what the tracker makes of its condition.
Heard run(const std::string& condition, const std::vector<std::string>& documents) {
  policy::Policy p;
  // Builds a policy with a single pre_apply rule named "r"; the condition is the third field,
  // followed by "denied".
  p.PreApply = {{"r", "", condition, "denied", ""}};
  FieldTracker tracker(p);
  evaluator::Evaluator eval(p);
  // Hooks the tracker into the evaluator so the field reads of each evaluation are reported to it.
  // This must be done before the first Evaluate.
  eval.setFieldWatches(&tracker);
  // The same stage index is passed to EndCase and later to Misses and Unknowns, so the results are
  // filed under pre_apply and read back from there.
  const size_t stage = policy::StageIndex("pre_apply");
  for (size_t i = 0; i < documents.size(); ++i) {
    auto doc = parser::ParseJSONBytes(documents[i]);
    EXPECT_TRUE(doc) << documents[i];
    if (!doc) continue;
    // Each document is framed as a case named "doc1", "doc2" and so on. BeginCase comes before
    // evaluation and EndCase after it, and those names reappear in the unknown texts.
    tracker.BeginCase((*doc)->Root(), "doc" + std::to_string(i + 1));
    const evaluator::Outcome o = eval.Evaluate({(*doc)->Root(), *doc}, "pre_apply");
    EXPECT_FALSE(o.err) << o.err.message();
    // The case closes after evaluation, and the results are read only once every case has closed.
    tracker.EndCase(stage, 1);
  }
  Heard h;
  for (const FieldTracker::RuleMiss& m : tracker.Misses(stage)) {
    // Only misses in the rule's condition count here; misses in its other templates are skipped.
    if (m.which != evaluator::RuleTemplate::kCondition) continue;
    (m.miss.unread ? h.unread : h.misses).push_back(m.miss.chain);
  }
  for (const FieldTracker::RuleUnknown& u : tracker.Unknowns(stage)) {
    // For example ".change.after.zone of aws_ebs_volume.data in doc1": the chain, the resource
    // address and the case name.
    h.unknown.push_back(u.at.chain + " of " + u.address + " in " + u.input);
  }
  return h;
}

using Texts = std::vector<std::string>;

// A key that some input holds is reported only as unread, never as a miss, when evaluation never
// reached it: an or that stopped early, an and that stopped on false, a branch not taken, or a
// range over an empty list. Keys looked up in maps that dict built are neither.
TEST(FieldMisses, AKeyAnInputHoldsWhereItWasNotReadIsNoMiss) {
  struct Case {
    const char* what;
    const char* condition;
    Texts documents;
    Texts unread;
  } cases[] = {
      {"or stops at its first true operand",
       "{{ if or .planned_values .resource_changes }}true{{ end }}",
       {R"({"planned_values": {"x": 1}, "resource_changes": [1]})", R"({"values": {}})"},
       {".resource_changes"}},
      {"and stops at its first false operand",
       "{{ if and .a .b }}true{{ end }}",
       {R"({"a": false, "b": 1})", R"({"a": 1})"},
       {".b"}},
      {"a branch not taken",
       "{{ if .flag }}{{ .x }}{{ else }}{{ .y }}{{ end }}true",
       {R"({"flag": true, "x": 1, "y": 2})", R"({"flag": false})"},
       {".y"}},
      {"a range over an empty list",
       "{{ range .rc }}{{ .change.after.tags }}{{ end }}true",
       {R"({"rc": [], "old": [{"change": {"after": {"tags": {}}}}]})",
        R"({"rc": [{"change": {"after": {}}}]})"},
       {".change.after.tags"}},
      {"keys looked up in what dict built",
       "{{ $d := dict \"a\" 1 }}{{ if $d.b }}{{ end }}{{ with dict \"k\" . }}{{ .k.x }}"
       "{{ .none }}{{ end }}true",
       {R"({"x": 1})"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Heard h = run(c.condition, c.documents);
    EXPECT_EQ(h.misses, Texts{});
    EXPECT_EQ(h.unread, c.unread);
  }
}

// A key is a miss when no input holds it at the place the chain reaches. That covers a key held
// elsewhere in the document, a key reached through a dict wrapping the input, and a range empty in
// one input that reaches a key missing in the other.
TEST(FieldMisses, AKeyNoInputHoldsWhereItCouldBeReadIsAMiss) {
  struct Case {
    const char* what;
    const char* condition;
    Texts documents;
    Texts misses;
  } cases[] = {
      {"held by no input", "{{ if .typo }}{{ end }}true", {R"({"a": 1})", R"({"b": 2})"}, {".typo"}},
      // Held, but under another key than the one before it in the chain.
      {"held elsewhere only",
       "{{ .change.after.kms }}true",
       {R"({"change": {"before": {"kms": 1}, "after": {}}})"},
       {".change.after.kms"}},
      {"through a dict, in the input it holds",
       "{{ $d := dict \"r\" . }}{{ $d.r.zz }}true",
       {R"({"a": 1})"},
       {"$d.r.zz"}},
      {"a range over an empty list in every input",
       "{{ range .rc }}{{ .change.after.tags }}{{ end }}true",
       {R"({"rc": []})", R"({"rc": [{"change": {"after": {}}}]})"},
       {".change.after.tags"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Heard h = run(c.condition, c.documents);
    EXPECT_EQ(h.misses, c.misses);
    EXPECT_EQ(h.unread, Texts{});
  }
}

// A read counts as unknown when the resource's after_unknown marks its key true, whether the value
// in after is null or missing. This holds for nested objects as well. A key marked false, a read
// of the marks themselves, and an unmarked missing key are not counted.
TEST(UnknownValues, ReadsOfKeysAfterUnknownMarks) {
  const std::string plan = R"({
    "other": {"kms_key_id": null},
    "resource_changes": [
      {"address": "aws_ebs_volume.data",
       "change": {
         "after": {"kms_key_id": null, "size": 1, "tags": {"Name": null}, "list": [{"id": null}]},
         "after_unknown": {"kms_key_id": true, "size": false, "zone": true,
                           "tags": {"Name": true}, "list": [{"id": true}]}}},
      {"address": "aws_ebs_volume.known",
       "change": {"after": {"kms_key_id": null}, "after_unknown": {}}}
    ]})";
  struct Case {
    const char* what;
    const char* read;
    Texts unknown;
  } cases[] = {
      {"null and marked", ".change.after.kms_key_id",
       {".change.after.kms_key_id of aws_ebs_volume.data in doc1"}},
      {"missing and marked", ".change.after.zone", {".change.after.zone of aws_ebs_volume.data in doc1"}},
      {"nested in an object", ".change.after.tags.Name",
       {".change.after.tags.Name of aws_ebs_volume.data in doc1"}},
      {"known, marked false", ".change.after.size", {}},
      {"the marks themselves", ".change.after_unknown.kms_key_id", {}},
      {"missing, not marked", ".change.after.other", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Heard h =
        run(std::string("{{ range .resource_changes }}{{ ") + c.read + " }}{{ end }}true", {plan});
    EXPECT_EQ(h.unknown, c.unknown);
  }
  // Not under a resource's change.after; inside a list of it.
  EXPECT_EQ(run("{{ .other.kms_key_id }}true", {plan}).unknown, Texts{});
  // Inside a list under change.after, the chain is given relative to the list element and the
  // marks follow the list's index.
  EXPECT_EQ(run("{{ range .resource_changes }}{{ range .change.after.list }}{{ .id }}{{ end }}"
                "{{ end }}true",
                {plan})
                .unknown,
            Texts{".id of aws_ebs_volume.data in doc1"});
}

}  // namespace
}  // namespace planwarden::testrunner

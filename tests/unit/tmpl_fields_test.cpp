// Field references: their numbering and positions in a parsed set, and what
// an execution tells a FieldWatch about each key it looks up.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "tmpl/references.h"
#include "value/arena.h"

namespace planwarden::tmpl {
namespace {

using value::Value;

// Allocated once and never destroyed, so every Value built from it stays valid across all tests in
// the process.
value::Arena& arena() {
  static value::Arena* a = new value::Arena();
  return *a;
}
Value text(std::string_view s) { return arena().Text(s); }
Value obj(std::vector<value::Member> m) { return arena().Object(m); }
Value list(std::vector<Value> v) { return arena().List(v); }

const FuncTable& noFuncs() {
  static const FuncTable t;
  return t;
}

// A parse error fails the current test with the parser's message and yields null, so callers can
// stop with ASSERT_NE.
TemplateSetPtr parse(std::string_view text) {
  auto set = Parse("t", text, noFuncs());
  EXPECT_TRUE(set) << set.error().message();
  return set ? *set : nullptr;
}

// Every reference as "line:column text [ids]".
std::string refs(const TemplateSet& set) {
  std::string out;
  for (const FieldReference& r : FieldReferences(set)) {
    if (!out.empty()) out += "; ";
    out += std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.Text() + " [";
    // Ids are joined without separators, so "[012]" means ids 0, 1 and 2; this reads unambiguously
    // only while ids stay below 10.
    for (const FieldName& k : r.keys) out += std::to_string(k.id);
    out += "]";
  }
  return out;
}

// The expected ids show that each key gets the next number across the whole set, and that
// variables like $r take no id: in "$r.change.action", change is 1 and action is 2.
TEST(FieldReferences, PositionsTextsAndIds) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"{{ .a.b.c }}", "1:4 .a.b.c [012]"},
      {"{{ range $r := .rc }}{{ $r.change.action }}{{ end }}",
       "1:16 .rc [0]; 1:25 $r.change.action [12]"},
      {"{{ if .x }}\n  {{ .y.z }}{{ else }}{{ .w }}{{ end }}",
       "1:7 .x [0]; 2:6 .y.z [12]; 2:26 .w [3]"},
      // Columns count characters, not bytes.
      {"é {{ .a }}", "1:6 .a [0]"},
      // The fields after a parenthesized pipeline start at the first key.
      {"{{ (.a).b }}", "1:5 .a [0]; 1:8 .b [1]"},
      {"{{ define \"x\" }}{{ .in }}{{ end }}{{ template \"x\" .out }}",
       "1:20 .in [0]; 1:51 .out [1]"},
      {"{{ $ }}{{ . }}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TemplateSetPtr set = parse(c.text);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(refs(*set), c.want);
  }
  // Keys a, b, c and d give 4; $x itself is not counted.
  EXPECT_EQ(parse("{{ .a.b }}{{ $x := .c }}{{ $x.d }}")->FieldKeyCount(), 4u);
}

TEST(FieldReferences, TheSameTextGivesTheSameIds) {
  const char* text = "{{ range .l }}{{ .k.v }}{{ end }}{{ .m }}";
  // Two separate parses of the same text must give identical ids and positions, so ids depend only
  // on the text.
  EXPECT_EQ(refs(*parse(text)), refs(*parse(text)));
}

TEST(FieldReferences, DeepNestingIsWalkedWithoutRecursion) {
  std::string text;
  const int depth = 20000;
  // Each level holds one .a reference, so the set holds exactly depth references; nesting this
  // deep checks that the walk copes with depth.
  for (int i = 0; i < depth; ++i) text += "{{ with .a }}";
  for (int i = 0; i < depth; ++i) text += "{{ end }}";
  TemplateSetPtr set = parse(text);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(FieldReferences(*set).size(), static_cast<size_t>(depth));
}

// Records what it hears, by key id.
class Recorder final : public FieldWatch {
 public:
  // Guarded by a mutex because one Recorder is shared by executions on several threads.
  void Looked(const Lookup& l) override {
    std::lock_guard<std::mutex> lock(mu_);
    const char* how = l.built ? "b" : l.result.IsNoValue() ? "-" : "+";
    // Each entry is id, first letter of the key, then "b" if built, "-" if the lookup found no
    // value, "+" otherwise; for example "1k-".
    heard_ += std::to_string(l.key.id) + l.key.name.data()[0] + how + " ";
  }
  std::string heard() {
    std::lock_guard<std::mutex> lock(mu_);
    return heard_;
  }

 private:
  std::mutex mu_;
  std::string heard_;
};

// In the range case the same id 1 is told per element: "1k+" for the first element, "1k-" for the
// empty object, and nothing for the text element, where execution fails.
TEST(FieldWatch, ToldOfEachKeyLookedUpInAnObject) {
  const Value doc =
      obj({{text("a"), obj({{text("b"), Value::Nothing()}})},
           {text("l"), list({obj({{text("k"), text("1")}}), obj({}), text("not an object")})},
           {text("s"), text("x")}});
  struct Case {
    const char* text;
    const char* heard;
    bool ok;
  } cases[] = {
      // A key whose value is null is there.
      {"{{ .a.b }}", "0a+ 1b+ ", true},
      // After a missing key nothing more is looked up.
      {"{{ .x.y.z }}", "0x- ", true},
      {"{{ .a.c.d }}", "0a+ 1c- ", true},
      // Per element, through a variable, up to the element that is no object.
      {"{{ range $e := .l }}{{ $e.k }}{{ end }}", "0l+ 1k+ 1k- ", false},
      // A lookup that fails (null, or not an object) is not told.
      {"{{ .a.b.c }}", "0a+ 1b+ ", false},
      {"{{ .s.t }}", "0s+ ", false},
      {"{{ (.a).b }}", "0a+ 1b+ ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TemplateSetPtr set = parse(c.text);
    ASSERT_NE(set, nullptr);
    Recorder rec;
    ExecOptions opts;
    opts.fields = &rec;
    std::string out;
    const bool ok = static_cast<bool>(Execute(*set, doc, out, opts));
    // Both branches check what was heard, so lookups made before a failure are checked too.
    if (c.ok) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(rec.heard(), c.heard);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(rec.heard(), c.heard);
    }
  }
}

TEST(FieldWatch, OutputIsTheSameWithAndWithoutAWatch) {
  const Value doc = obj({{text("a"), obj({{text("b"), text("v")}})}});
  TemplateSetPtr set = parse("{{ .a.b }} {{ .a.x }} {{ with .a }}{{ .b }}{{ end }}");
  std::string plain, watched;
  ASSERT_TRUE(Execute(*set, doc, plain));
  Recorder rec;
  ExecOptions opts;
  opts.fields = &rec;
  ASSERT_TRUE(Execute(*set, doc, watched, opts));
  EXPECT_EQ(plain, watched);
  // Every reference has its own ids even for repeated names: the three uses of a get 0, 2 and 4.
  EXPECT_EQ(rec.heard(), "0a+ 1b+ 2a+ 3x- 4a+ 5b+ ");
}

TEST(FieldWatch, SharedByExecutionsOnSeveralThreads) {
  const Value doc = obj({{text("a"), text("1")}});
  TemplateSetPtr set = parse("{{ .a }}{{ .b }}");
  Recorder rec;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      ExecOptions opts;
      opts.fields = &rec;
      std::string out;
      EXPECT_TRUE(Execute(*set, doc, out, opts));
    });
  }
  for (std::thread& t : threads) t.join();
  // Thread interleaving makes the order vary, so only the length is compared: 4 executions each
  // add the 8 characters of "0a+ 1b- ".
  EXPECT_EQ(rec.heard().size(), std::string("0a+ 1b- ").size() * 4);
}

}  // namespace
}  // namespace planwarden::tmpl

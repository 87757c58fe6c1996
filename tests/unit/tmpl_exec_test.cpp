// Execution: output or execution error for templates over a small document.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sync/sync.h"
#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "value/arena.h"

namespace planwarden::tmpl {
namespace {

using K = ParamKind;
using value::Member;
using value::Value;
using Args = std::span<const Value>;

// Created once and never freed, so the document and every case value built outside an execution
// stay valid for the whole test run and on every thread.
value::Arena& dataArena() {
  static value::Arena* a = new value::Arena();
  return *a;
}
Value text(std::string_view s) { return dataArena().Text(s); }
// Numbers are made without the arena, unlike texts, lists and objects.
Value num(double d) { return Value::Number(d); }
Value list(std::vector<Value> items) { return dataArena().List(items); }
Value obj(std::vector<Member> members) { return dataArena().Object(members); }

// The document most cases run on.
Value doc() {
  // Built once on first use. Its members cover each kind and the edge cases the tables probe: a
  // null member, empty text, list and object, a false flag, and numbers whose printed style
  // differs. The tags keys are given out of order (b, a, c) so sorted printing and ranging can be
  // seen.
  static const Value d = obj({
      {text("name"), text("web")},
      {text("x"), text("x")},
      {text("y"), text("y")},
      {text("count"), num(3)},
      {text("big"), num(1234567)},
      {text("mid"), num(123456)},
      {text("small"), num(0.00001)},
      {text("nullkey"), Value::Nothing()},
      {text("empty"), text("")},
      {text("flag"), Value::Bool(true)},
      {text("off"), Value::Bool(false)},
      {text("tags"), obj({{text("b"), text("2")}, {text("a"), text("1")}, {text("c"), text("3")}})},
      {text("items"), list({text("x"), text("y"), text("z")})},
      {text("nested"), obj({{text("a"), obj({{text("b"), text("deep")}})}})},
      {text("emptylist"), list({})},
      {text("emptyobj"), obj({})},
  });
  return d;
}

// Wraps a message as a failed result; the executor reports it as "error calling <name>:
// <message>".
FuncResult fail(std::string m) { return types::Unexpected(types::MakeError(std::move(m))); }

// Functions of each parameter kind; each reports what it received.
const FuncTable& testFuncs() {
  // Built once and shared by all tests. Each entry gives a name, the parameter kinds, whether it
  // is variadic, a fourth flag set only for divide and fails, and the function.
  static const FuncTable t({
      {"ints",
       {K::kInteger, K::kInteger},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         // The executor has already converted both arguments to integers, rejecting non-integral
         // numbers, texts, nil and missing values, as the Conversion table shows.
         return c.arena().Integer(a[0].AsInteger() + a[1].AsInteger());
       }},
      {"dec",
       {K::kInteger},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         return c.arena().Integer(a[0].AsInteger() - 1);
       }},
      {"divide",
       {K::kInteger, K::kInteger},
       false,
       true,
       [](CallContext& c, Args a) -> FuncResult {
         // Throws instead of returning an error, so the row for divide 7 0 shows a thrown std
         // exception reported under the function's name with its what() text.
         if (a[1].AsInteger() == 0) throw std::domain_error("integer divide by zero");
         return c.arena().Integer(a[0].AsInteger() / a[1].AsInteger());
       }},
      {"txt",
       {K::kText},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult { return c.arena().Text(a[0].AsText()); }},
      {"flag",
       {K::kBool},
       false,
       false,
       [](CallContext&, Args a) -> FuncResult { return Value::Bool(!a[0].AsBool()); }},
      {"kind",
       {K::kAny},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         // Names the kind that arrived, which shows how literals and absent values are typed: 3 is
         // integer, 3.0 is number, and nil, a missing field and a null member are all nothing.
         return c.arena().Text(value::KindName(a[0].kind()));
       }},
      {"count",
       {K::kList},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         return c.arena().Integer(static_cast<int64_t>(a[0].Items().size()));
       }},
      {"tcount",
       {K::kTextList},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         // Accepts only a text list, the kind chars returns; a plain list of texts is refused.
         return c.arena().Integer(static_cast<int64_t>(a[0].Items().size()));
       }},
      {"ocount",
       {K::kObject},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         // Counts object members; nil and a missing value arrive as an empty object, giving 0.
         return c.arena().Integer(static_cast<int64_t>(a[0].Members().size()));
       }},
      {"chars",
       {K::kText},
       false,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         std::vector<Value> parts;
         // One single-byte text per byte, so a multi-byte character would be split.
         for (char ch : a[0].AsText()) parts.push_back(c.arena().Text(std::string_view(&ch, 1)));
         // A text list is a kind of its own, distinct from a list, which count and tcount tell
         // apart.
         return c.arena().TextList(parts);
       }},
      {"nargs",
       {K::kText, K::kAny},
       true,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         // Counts every argument, the fixed text one included; a piped value arrives last, so 1 |
         // nargs "a" gives 2.
         return c.arena().Integer(static_cast<int64_t>(a.size()));
       }},
      {"list",
       {K::kAny},
       true,
       false,
       [](CallContext& c, Args a) -> FuncResult { return c.arena().List(a); }},
      {"fails", {}, false, true, [](CallContext&, Args) -> FuncResult { return fail("no"); }},
      {"throws",
       {},
       false,
       false,
       [](CallContext&, Args) -> FuncResult { throw std::runtime_error("boom"); }},
      {"badalloc",
       {},
       false,
       false,
       [](CallContext&, Args) -> FuncResult { throw std::bad_alloc(); }},
      {"hog",
       {},
       false,
       false,
       [](CallContext& c, Args) -> FuncResult {
         // Asks for 2^40 bytes, past the arena's limit, so the call ends with "out of memory for
         // values" under its own name.
         c.arena().Allocate(size_t{1} << 40);
         return Value::Nothing();
       }},
  });
  return t;
}

// The output, or "error: " and the execution error's text ("PARSE " and the
// text for a parse error, which no case expects).
std::string run(std::string_view tmpl, Value data = doc(), const ExecOptions& opts = {}) {
  // Parsing with testFuncs lets every template here call those functions beside the built-ins.
  auto set = Parse("t", tmpl, testFuncs());
  // Tagged so that a parse failure can never equal an expected output or err() text.
  if (!set) return "PARSE " + set.error().message();
  std::string out;
  // On failure the partial output is dropped and only the message is returned.
  auto r = Execute(**set, data, out, opts);
  return r ? out : "error: " + r.error().message();
}

// What run gives for an execution error on line 1 of template `tree`.
std::string err(std::string_view message, std::string_view tree = "t") {
  return "error: template: t:1: executing \"" + std::string(tree) + "\": " + std::string(message);
}

// The output, or the error's text.
std::string outcome(std::string_view tmpl, const ExecOptions& opts, Value data = doc()) {
  auto set = Parse("t", tmpl, testFuncs());
  if (!set) return "PARSE " + set.error().message();
  std::string out;
  auto r = Execute(**set, data, out, opts);
  // Unlike run, gives the bare message with no "error: " prefix, and takes the options before the
  // data.
  return r ? out : r.error().message();
}

// Runs fn on a thread with a small stack: statements and expressions keep
// their state in the heap, so no template needs more.
constexpr size_t kSmallStack = size_t{256} << 10;
template <typename Fn>
void onSmallStack(Fn fn) {
  // sync::Thread takes a stack size, which std::thread does not; a template evaluated by recursing
  // on the C++ stack would overflow 256 KB.
  sync::Thread th;
  ASSERT_TRUE(th.Start(fn, kSmallStack));
  // Waits for fn so the caller can read what it wrote.
  th.Join();
}

// Every output 50 executions of `set` on each of four threads at once gave
// (the error's text for an execution error).
std::set<std::string> outputsOnFourThreads(const TemplateSet& set, Value data) {
  // Each thread writes only its own set, and the sets are merged only after every join, so no lock
  // is needed.
  std::vector<std::set<std::string>> outs(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) {
        std::string out;
        // All threads run the same parsed set on the same data; any state one run left for another
        // would show as a second distinct output.
        if (auto r = Execute(set, data, out); !r) out = r.error().message();
        outs[i].insert(out);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  // The union across threads; a single element means every run agreed.
  for (const auto& o : outs) all.insert(o.begin(), o.end());
  return all;
}

struct Case {
  const char* tmpl;
  std::string want;
};

// Runs each case on the default document and compares with the expected output or err() text.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(run(c.tmpl), c.want);
  }
}

// Document numbers print in the shortest 'g' style (.big gives 1.234567e+06), while integer
// literals such as 0x10 and 'a' print as 16 and 97. A missing field prints <no value> but a null
// member <nil>, and objects print as map[...] with sorted keys.
TEST(TmplExec, PrintedForms) {
  runTable({
      {"a{{.name}}b", "awebb"},
      {"{{.count}} {{.big}} {{.mid}} {{.small}}", "3 1.234567e+06 123456 1e-05"},
      {"{{3}} {{3.0}} {{-3}} {{1e6}} {{0x10}} {{'a'}} {{-0.0}}", "3 3 -3 1e+06 16 97 -0"},
      {"{{1+2i}} {{2i}} {{1.5-2e6i}}", "(1+2i) (0+2i) (1.5-2e+06i)"},
      {"{{true}} {{.flag}} {{.off}} {{print nil}}", "true true false <nil>"},
      {"{{nil | print}}", err("nil is not a command")},
      {"{{.missing}} {{.missing.deeper}} {{.nullkey}}", "<no value> <no value> <nil>"},
      {"{{.tags}} {{.items}} {{.emptylist}} {{.emptyobj}}", "map[a:1 b:2 c:3] [x y z] [] map[]"},
      {"{{.nested}}", "map[a:map[b:deep]]"},
      {"{{$x := 5}}{{$x = 6}}", ""},
  });
}

// A field on a null member is a nil pointer error, and a field on any other non-object names the
// value's kind. A chain past a missing value stops at <no value> without looking further.
TEST(TmplExec, FieldAccess) {
  runTable({
      {"{{.nested.a.b}} {{$.nested.a.b}} {{(.nested).a.b}}", "deep deep deep"},
      {"{{$n := .nested}}{{$n.a.b}}", "deep"},
      {"{{.nullkey.deeper}}", err("nil pointer evaluating interface {}.deeper")},
      {"{{.name.x}}", err("can't evaluate field x in type text")},
      {"{{.items.x}}", err("can't evaluate field x in type list")},
      {"{{.count.x}}", err("can't evaluate field x in type number")},
      {"{{.flag.x}}", err("can't evaluate field x in type boolean")},
      {"{{(chars \"ab\").x}}", err("can't evaluate field x in type text list")},
      {"{{(kind 1).x}}", err("can't evaluate field x in type text")},
      {"{{with .missing}}{{else}}{{.x}}{{end}}", "x"},
      // A field cannot take arguments, not even a piped value; past a
      // missing value nothing is looked at.
      {"{{.name 1}}", err("name is not a method but has arguments")},
      {"{{1 | .name}}", err("name is not a method but has arguments")},
      {"{{.missing.x 1}}", "<no value>"},
  });
}

// One place in a template meets objects of many shapes: the key it reads
// sits at another index, past the end, under a long name, or nowhere. Every
// lookup gives that object's own member, on any number of threads at once.
TEST(TmplExec, FieldLookupOnObjectsOfManyShapes) {
  // 130 characters, used for the long-name case both through index and as a field.
  const std::string long_key(130, 'k');
  auto one = [](std::vector<Member> m) { return obj(std::move(m)); };
  Value data =
      obj({{text("rows"),
            list({
                one({{text("a"), text("1")}, {text("b"), text("b1")}, {text("c"), text("3")}}),
                one({{text("0"), text("0")},
                     {text("1"), text("1")},
                     {text("2"), text("2")},
                     {text("b"), text("b4")}}),
                one({{text("b"), text("b2")}}),
                one({{text("a"), text("1")}, {text("c"), text("3")}}),
                one({}),
                one({{text("a"), text("1")}, {text("ba"), text("x")}, {text("c"), text("b")}}),
                one({{text(long_key), text("L")}, {text("b"), text("b3")}}),
                text("not an object"),
                // Back at indexes met before (the older ones the hint
                // keeps), then at one never met.
                one({{text("a"), text("1")}, {text("b"), text("b5")}}),
                one({{text("0"), text("0")},
                     {text("1"), text("1")},
                     {text("2"), text("2")},
                     {text("b"), text("b6")}}),
                one({{text("0"), text("0")},
                     {text("1"), text("1")},
                     {text("2"), text("2")},
                     {text("3"), text("3")},
                     {text("b"), text("b7")}}),
                one({{text("b"), text("b8")}, {text("c"), text("b")}}),
            })}});
  // Only rows of kind object are read, so the text row prints nothing. Each object prints its b,
  // then the long key through index and through a field.
  const std::string tmpl = "{{range .rows}}{{if eq (kind .) \"object\"}}{{.b}}|{{index . \"" +
                           long_key + "\"}}|{{." + long_key + "}};{{end}}{{end}}";
  // One part per object row, eleven in all. Rows without b print <no value>, including the one
  // holding only "ba", and only the row holding the long key prints L twice.
  const std::string want =
      "b1|<no value>|<no value>;b4|<no value>|<no value>;b2|<no value>|<no value>;"
      "<no value>|<no value>|<no value>;<no value>|<no value>|<no value>;"
      "<no value>|<no value>|<no value>;b3|L|L;b5|<no value>|<no value>;"
      "b6|<no value>|<no value>;b7|<no value>|<no value>;b8|<no value>|<no value>;";
  auto set = Parse("t", tmpl, testFuncs());
  ASSERT_TRUE(set) << set.error().message();
  // Exactly one output is allowed: a lookup that gave another object's member on some run or
  // thread would add a second entry.
  EXPECT_EQ(outputsOnFourThreads(**set, data), std::set<std::string>{want});
}

// False values are missing, nil, empty text, empty list and object, integer or number zero, and
// false; -1 and anything non-empty are true. An else-if chain takes the first true branch, and
// else with tests its own value.
TEST(TmplExec, Truth) {
  runTable({
      {"{{if .missing}}t{{else}}f{{end}}", "f"},
      {"{{if .nullkey}}t{{else}}f{{end}}", "f"},
      {"{{if .empty}}t{{else}}f{{end}}", "f"},
      {"{{if .emptylist}}t{{else}}f{{end}}", "f"},
      {"{{if .emptyobj}}t{{else}}f{{end}}", "f"},
      {"{{if 0}}t{{else}}f{{end}}{{if 0.0}}t{{else}}f{{end}}{{if .off}}t{{else}}f{{end}}", "fff"},
      {"{{if .name}}t{{end}}{{if .items}}t{{end}}{{if .tags}}t{{end}}{{if -1}}t{{end}}", "tttt"},
      {"{{if 0}}a{{else if .missing}}b{{else if .name}}c{{else}}d{{end}}", "c"},
      {"{{with .nested.a}}{{.b}}{{end}}", "deep"},
      {"{{with .missing}}x{{else}}{{.name}}{{end}}", "web"},
      {"{{with .missing}}x{{else with .name}}{{.}}{{end}}", "web"},
      {"{{not .missing}} {{not .name}} {{not 0}}", "true false true"},
  });
}

// and gives the first false argument or else the last; or gives the first true one or else the
// last. Arguments after the deciding one are not run, so or 1 (fails) gives 1. A piped value comes
// last, so 1 | and 2 gives 1.
TEST(TmplExec, AndOr) {
  runTable({
      {"{{and .x .y}}", "y"},
      {"{{and .empty .y}}", ""},
      {"{{or .missing \"fallback\"}}", "fallback"},
      {"{{or .missing}} {{and .missing \"x\"}} {{or 0 .missing}}",
       "<no value> <no value> <no value>"},
      {"{{or .nullkey 0}} {{and .nullkey 1}}", "0 <nil>"},
      {"{{or 1 (fails)}} {{and 0 (fails)}}", "1 0"},
      {"{{and 1 (fails)}}", err("error calling fails: no")},
      {"{{1 | and 2}} {{0 | or 0}} {{0 | and 2}}", "1 0 0"},
      {"{{and}}", err("wrong number of args for and: want at least 1 got 0")},
      {"{{and 18446744073709551615}}", err("18446744073709551615 overflows int")},
  });
}

// An and/or that decides skips the rest of its arguments, code that would
// fail included: the stack holds what every path leaves, whichever runs.
TEST(TmplExec, AndOrSkippingArgumentsThatWouldFail) {
  // Every skipped argument would fail if run: nil is not a command, and len and eq lack arguments.
  // An error appears only when such an argument is reached, as in and 1 (or 0 (nil)), where or 0
  // must go on to (nil).
  runTable({
      {"{{print (or 1 (nil)) (or 1 (nil)) (or 1 (nil)) (or 1 (nil))}}", "1 1 1 1"},
      {"{{print (and 0 (len)) (and 0 (len)) (and 0 (len)) (and 0 (len)) (and 0 (len)) "
       "(and 0 (len))}}",
       "0 0 0 0 0 0"},
      {"{{list (or 1 (eq 1)) (or 1 (eq 1)) (or 1 (eq 1)) (or 1 (eq 1)) (or 1 (eq 1)) "
       "(or 1 (eq 1)) (or 1 (eq 1)) (or 1 (eq 1))}}",
       "[1 1 1 1 1 1 1 1]"},
      {"{{list (or 1 dec) (or 1 (ints 1.5 1)) (or 1 (\"x\" 2)) (or 1 (nil) 2) (1 | or 2 (nil)) "
       "(0 | and 0 (nil)) (or 0 (and 0 (nil)) 3) (or 1 (nil)) (or 1 (nil)) (or 1 (nil))}}",
       "[1 1 1 1 2 0 3 1 1 1]"},
      {"{{print (or 1 (nil)) (and 1 (or 0 (nil)))}}", err("nil is not a command")},
      {"{{list (or 1 (nil)) (or 0 (ints 1.5 1))}}", err("expected integer; found 1.5")},
      {"{{list (or 1 (nil)) (0 | or 0 (eq 1))}}",
       err("error calling eq: missing argument for comparison")},
  });
}

// Ordering needs matching kinds: .count is a number and 5 an integer, so ge .count 5 fails while
// ge .count 5.0 works. Booleans, nothing, nil and lists have no order, and eq needs at least two
// arguments.
TEST(TmplExec, Comparisons) {
  runTable({
      {"{{le 1 2}} {{le 2 2}} {{ge 1 2}} {{ge .count 3.0}} {{ge .count 5.0}}",
       "true true false true false"},
      {"{{le \"a\" \"b\"}} {{ge \"a\" \"b\"}}", "true false"},
      {"{{ge .count 5}}", err("error calling ge: incompatible types for comparison")},
      {"{{le true false}}", err("error calling le: invalid type for comparison")},
      {"{{le .missing 1}}", err("error calling le: invalid type for comparison")},
      {"{{le .nullkey .nullkey}}", err("error calling le: invalid type for comparison")},
      {"{{le .items .items}}", err("error calling le: invalid type for comparison")},
      // Built-ins the table lacks here: eq (variadic), ne, lt, gt.
      {"{{eq 1 1}} {{eq 1 2 1}} {{ne \"a\" \"b\"}} {{lt 1 2}} {{gt 1 2}}",
       "true true true true false"},
      {"{{eq .count 3}}", err("error calling eq: incompatible types for comparison")},
      {"{{eq 1}}", err("error calling eq: missing argument for comparison")},
  });
}

// Objects range in key order, so tags gives 1;2;3 though built b, a, c. An integer n gives 0 to
// n-1, and a negative one gives nothing. Empty and missing values take else; nil and other scalars
// are errors. break and continue end only the innermost range. With = the variables keep the last
// pair, 2 and z.
TEST(TmplExec, Range) {
  runTable({
      {"{{range .tags}}{{.}};{{end}}", "1;2;3;"},
      {"{{range $k, $v := .tags}}{{$k}}={{$v}} {{end}}", "a=1 b=2 c=3 "},
      {"{{range .items}}{{.}};{{end}}", "x;y;z;"},
      {"{{range $i, $e := .items}}{{$i}}{{$e}}{{end}}", "0x1y2z"},
      {"{{range $e := .items}}{{$e}}{{end}}", "xyz"},
      {"{{range chars \"ab\"}}[{{.}}]{{end}}", "[a][b]"},
      {"{{range 3}}{{.}}{{end}} {{range $i := 3}}{{$i}}{{end}} {{range -2}}x{{end}}", "012 012 "},
      {"{{range $i, $e := 3}}{{end}}", err("can't use 3 to iterate over more than one variable")},
      {"{{range 0}}x{{else}}e{{end}}", "e"},
      {"{{range .missing}}x{{else}}e{{end}}", "e"},
      {"{{range .emptylist}}x{{else}}{{.name}}{{end}}", "web"},
      {"{{range .emptyobj}}x{{else}}e{{end}}", "e"},
      {"{{range .nullkey}}x{{end}}", err("range can't iterate over <nil>")},
      {"{{range .name}}x{{end}}", err("range can't iterate over web")},
      {"{{range .count}}x{{end}}", err("range can't iterate over 3")},
      {"{{range true}}x{{end}}", err("range can't iterate over true")},
      {"{{range .items}}{{if eq . \"y\"}}{{break}}{{end}}{{.}}{{end}}", "x"},
      {"{{range .items}}{{with eq . \"y\"}}{{continue}}{{end}}{{.}}{{end}}", "xz"},
      {"{{range .tags}}{{range $.items}}{{break}}{{end}}{{.}}{{end}}", "123"},
      {"{{range $x := .emptylist}}{{else}}{{$x}}{{end}}", "[]"},
      {"{{$i := 9}}{{$e := 9}}{{range $i, $e = .items}}{{end}}{{$i}}{{$e}}", "2z"},
      {"{{$e := 9}}{{range $e = .items}}{{end}}{{$e}}", "z"},
  });
}

// := inside a block makes a new variable hidden after end, while = changes the outer one. $ starts
// as the data and can be redeclared. A declaration in a branch not taken does not exist in the
// else.
TEST(TmplExec, VariablesAndScopes) {
  runTable({
      {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
      {"{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
      {"{{$x := 1}}{{range .items}}{{$x = .}}{{end}}{{$x}}", "z"},
      {"{{range .items}}{{$y := .}}{{$y}}{{end}}", "xyz"},
      {"{{with .nested}}{{$.name}}{{end}}", "web"},
      {"{{$ := 5}}{{$}}", "5"},
      {"{{($x := 7)}} {{$x}}", "7 7"},
      {"{{$y = 2}}", err("undefined variable: $y")},
      {"{{if 0}}{{$a := 1}}{{else}}{{$a}}{{end}}", err("undefined variable: $a")},
  });
}

// template without an argument passes nil, so {{.}} prints <nil> and a field on it fails naming
// tree d. A variable declared in a template call's argument stays visible after it, and block
// defines and runs at once.
TEST(TmplExec, TemplatesAndBlocks) {
  runTable({
      {"{{define \"d\"}}[{{.}}]{{end}}{{template \"d\" .name}}", "[web]"},
      {"{{define \"d\"}}[{{.}}]{{end}}{{template \"d\"}}", "[<nil>]"},
      {"{{define \"d\"}}{{.a}}{{end}}{{template \"d\"}}",
       err("nil pointer evaluating interface {}.a", "d")},
      {"{{define \"d\"}}{{$}}{{end}}{{template \"d\" 3}}", "3"},
      {"{{define \"d\"}}{{$.name}}{{end}}{{template \"d\" .}}", "web"},
      {"{{define \"d\"}}{{end}}{{template \"d\" $x := 5}}{{$x}}", "5"},
      {"{{block \"b\" .name}}<{{.}}>{{end}}", "<web>"},
      {"{{template \"nope\"}}", err("template \"nope\" not defined")},
      {"{{define \"t\"}}x{{end}}", "x"},  // replaces the empty main text
  });
}

// Integer parameters take untyped literals that are integral and fit in int64 (5.0, 1e3, 'a'), but
// refuse a document number such as .count by kind even when whole. 9223372036854775808 is one past
// int64's maximum. nil and a missing value give different errors for scalar parameters.
TEST(TmplExec, Conversion) {
  runTable({
      // Integer parameters: integral literals that fit, integer values.
      {"{{ints 1 2}} {{ints 5.0 0x10}} {{ints 'a' 0}} {{ints 1e3 0}}", "3 21 97 1000"},
      {"{{ints 5.5 1}}", err("expected integer; found 5.5")},
      {"{{ints \"5\" 1}}", err("expected integer; found \"5\"")},
      {"{{ints .count 1}}", err("wrong type for value; expected int; got number")},
      {"{{ints nil 1}}", err("cannot assign nil to int")},
      {"{{ints .missing 1}}", err("invalid value; expected int")},
      {"{{ints .nullkey 1}}", err("wrong type for value; expected int; got <nil>")},
      {"{{ints 1 (ints 1 1)}} {{1 | ints 2}}", "3 3"},
      {"{{ints 1}}", err("wrong number of args for ints: want 2 got 1")},
      {"{{ints 1 2 3}}", err("wrong number of args for ints: want 2 got 3")},
      {"{{ints 9223372036854775808 1}}", err("expected integer; found 9223372036854775808")},
      // Untyped parameters.
      {"{{kind 3}} {{kind 3.0}} {{kind 1e2}} {{kind 0x1F}} {{kind 0x1p2}} {{kind 'a'}}",
       "integer number number integer number integer"},
      {"{{kind nil}} {{kind .missing}} {{kind .nullkey}} {{kind \"s\"}} {{kind true}}",
       "nothing nothing nothing text boolean"},
      {"{{kind 18446744073709551615}}", err("18446744073709551615 overflows int")},
      {"{{18446744073709551615}}", err("18446744073709551615 overflows int")},
      {"{{print .missing}}", "<nil>"},
      // Text and boolean parameters.
      {"{{txt \"ab\"}} {{txt .name}} {{flag true}} {{flag .off}}", "ab web false true"},
      {"{{txt 1}}", err("expected string; found 1")},
      {"{{txt (ints 1 1)}}", err("wrong type for value; expected string; got integer")},
      {"{{txt nil}}", err("cannot assign nil to string")},
      {"{{txt .missing}}", err("invalid value; expected string")},
      {"{{txt .nullkey}}", err("wrong type for value; expected string; got <nil>")},
      {"{{flag 1}}", err("expected bool; found 1")},
      {"{{flag .missing}}", err("invalid value; expected bool")},
      // Lists, text lists, objects: nil and a missing value give empty ones.
      {"{{count .items}} {{count nil}} {{count .missing}}", "3 0 0"},
      {"{{tcount (chars \"abc\")}} {{tcount nil}} {{tcount .missing}}", "3 0 0"},
      {"{{ocount .tags}} {{ocount nil}} {{ocount .missing}}", "3 0 0"},
      {"{{count (chars \"ab\")}}",
       err("wrong type for value; expected []interface {}; got text list")},
      {"{{tcount .items}}", err("wrong type for value; expected []string; got list")},
      {"{{ocount .items}}",
       err("wrong type for value; expected map[string]interface {}; got list")},
      {"{{count .nullkey}}", err("wrong type for value; expected []interface {}; got <nil>")},
      {"{{count \"x\"}}", err("can't handle \"x\" for arg of type []interface {}")},
      // Variadic: at least the fixed parameters; the piped value goes last.
      {"{{nargs \"a\"}} {{nargs \"a\" 1 2}} {{1 | nargs \"a\"}} {{\"x\" | nargs}}", "1 3 2 1"},
      {"{{nargs}}", err("wrong number of args for nargs: want at least 1 got 0")},
      {"{{1 | nargs}}", err("wrong type for value; expected string; got integer")},
  });
}

// Each way a function can fail becomes "error calling <name>: ...". A returned error gives its
// message, a thrown std exception its what() text, std::bad_alloc its name, and an arena overflow
// "out of memory for values". len.x calls len with no argument.
TEST(TmplExec, CommandsAndCalls) {
  runTable({
      {"{{.name | printf \"%s!\"}} {{3 | printf \"%d\"}}", "web! 3"},
      {"{{nil}}", err("nil is not a command")},
      {"{{$x := 1}}{{$x 2}}", err("can't give argument to non-function $x")},
      {"{{(1) 2}}", err("can't give argument to non-function operand")},
      {"{{fails}}", err("error calling fails: no")},
      {"{{throws}}", err("error calling throws: boom")},
      {"{{badalloc}}", err("error calling badalloc: std::bad_alloc")},
      {"{{hog}}", err("error calling hog: out of memory for values")},
      {"{{divide 7 2}}", "3"},
      {"{{divide 7 0}}", err("error calling divide: integer divide by zero")},
      {"{{call .name}}", err("call of a non-function: the data holds no functions")},
      {"{{call}}", err("wrong number of args for call: want at least 1 got 0")},
      {"{{len.x}}", err("wrong number of args for len: want 1 got 0")},
  });
}

// The escapers join their arguments as print does (nil and missing values
// print as "<nil>"; a space goes between two operands when neither is a
// text), then escape the joined text.
TEST(TmplExec, EscapersJoinTheirArgumentsAsPrintDoes) {
  // Each row prints the same arguments through print and an escaper. So print .name .nullkey 2
  // gives web<nil> 2, with no space after the text web but one between <nil> and 2, and html
  // escapes only the angle brackets of that.
  runTable({
      {"{{print .nullkey}}|{{html .nullkey}}", "<nil>|&lt;nil&gt;"},
      {"{{print .missing}}|{{html .missing}}", "<nil>|&lt;nil&gt;"},
      {"{{print .missing .nullkey}}|{{html .missing .nullkey}}",
       "<nil> <nil>|&lt;nil&gt; &lt;nil&gt;"},
      {"{{print 1 .nullkey}}|{{html 1 .nullkey}}", "1 <nil>|1 &lt;nil&gt;"},
      {"{{print .name .nullkey 2}}|{{html .name .nullkey 2}}", "web<nil> 2|web&lt;nil&gt; 2"},
      {"{{html nil}} {{.missing | html}} {{html}}", "&lt;nil&gt; &lt;nil&gt; "},
      {"{{js .missing 1}}", "\\u003Cnil\\u003E 1"},
      {"{{urlquery .nullkey .missing}}", "%3Cnil%3E+%3Cnil%3E"},
  });
}

// index on text gives the byte's numeric value (119 for .name at 0). A missing key gives <no
// value>, but a list index past the end fails. slice takes up to three indexes on a list, two on
// text, and none on a number.
TEST(TmplExec, TextBuiltins) {
  runTable({
      {"{{print 1 2}}|{{print \"a\" 1 \"b\"}}|{{print}}", "1 2|a1b|"},
      {"{{println 1 \"a\"}}", "1 a\n"},
      {"{{printf \"%d-%s-%v-%q\" 3 \"x\" .tags \"q\"}}", "3-x-map[a:1 b:2 c:3]-\"q\""},
      {"{{printf 1}}", err("expected string; found 1")},
      {"{{html \"<a href='x'>\"}}", "&lt;a href=&#39;x&#39;&gt;"},
      {"{{js \"a'b\"}}", "a\\'b"},
      {"{{urlquery \"a b&c\"}}", "a+b%26c"},
      {"{{index .items 1}} {{index .tags \"a\"}} {{index .nested \"a\" \"b\"}} {{index .name 0}}",
       "y 1 deep 119"},
      {"{{index .tags \"zz\"}}", "<no value>"},
      {"{{index .items 5}}", err("error calling index: index out of range: 5")},
      {"{{index .items 1.0}}",
       err("error calling index: cannot index slice/array with type number")},
      {"{{slice .name 1 2}} {{slice .items 1}} {{slice .items}} {{slice .items 0 1 2}}",
       "e [y z] [x y z] [x]"},
      {"{{slice .items 2 1}}", err("error calling slice: invalid slice index: 2 > 1")},
      {"{{slice .name 1 2 3}}", err("error calling slice: cannot 3-index slice a string")},
      {"{{slice .count 1}}", err("error calling slice: can't slice item of type number")},
      {"{{slice .items 4}}", err("error calling slice: index out of range: 4")},
      {"{{len .name}} {{len .items}} {{len .tags}}", "3 3 3"},
      {"{{len 3}}", err("error calling len: len of type integer")},
  });
}

// The limit of nested invocations: reached exactly, then one more fails.
TEST(TmplExec, TemplateNestingLimit) {
  // Runs r, which calls itself with dec . until the value is zero. So n means n nested invocations
  // below main, on a fresh thread with a small stack.
  auto nested = [](int64_t n) {
    std::string result;
    onSmallStack([&] {
      // The integer argument lives in this arena, which outlives the run inside the lambda.
      value::Arena a;
      result =
          run("{{define \"r\"}}{{if .}}{{template \"r\" dec .}}{{end}}{{end}}"
              "{{template \"r\" .}}",
              a.Integer(n));
    });
    return result;
  };
  EXPECT_EQ(nested(kMaxTemplateDepth - 1), "");  // main plus 100000 invocations
  // One more invocation crosses kMaxTemplateDepth; the error names r, the tree running when the
  // limit was met.
  EXPECT_EQ(nested(kMaxTemplateDepth), err("exceeded maximum template depth (100000)", "r"));
  // With no argument to end it, the recursion stops at the same limit instead of running on.
  EXPECT_EQ(run("{{define \"r\"}}{{template \"r\"}}{{end}}{{template \"r\"}}"),
            err("exceeded maximum template depth (100000)", "r"));
}

// Parentheses at the parser's depth limit, in each place an operand can
// stand: the command, an argument, nested calls, and, the base of a chain.
TEST(TmplExec, DeepParenthesesRunOnASmallStack) {
  const int n = 10000;
  auto repeat = [](int k, std::string_view s) {
    std::string r;
    for (int i = 0; i < k; ++i) r += s;
    return r;
  };
  // Worked values for the rows below. 9999 decs on 10000 give 1. Ten thousand ints 1 on -9996 give
  // 4.
  const std::string close(n, ')');
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {"{{" + repeat(n, "(") + "ints 1 2" + close + "}}", "3"},
      {"{{print " + repeat(n, "(") + "1" + close + "}}", "1"},
      {"{{" + repeat(n - 1, "(dec ") + "10000" + close.substr(1) + "}}", "1"},
      {"{{" + repeat(n, "(and 1 ") + "2" + close + "}}", "2"},
      {"{{" + repeat(n, "(ints 1 ") + "-9996" + close + "}}", "4"},
      {"{{" + repeat(n, "(") + ".nested" + close + ".a.b}}", "deep"},
      {"{{" + repeat(n, "(") + "txt .name" + close + " | txt}}", "web"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::string result;
    // Deep nesting evaluated by recursion would overflow the 256 KB stack, so passing here shows
    // it is not.
    onSmallStack([&] { result = outcome(c.text, {}); });
    EXPECT_EQ(result, c.want);
  }
}

// Shallow parentheses run in place, deep ones on frames: every shape gives
// the same result on either side of the depth where that changes, errors
// included.
TEST(TmplExec, NestingDepthsGiveTheSameResults) {
  auto repeat = [](size_t k, std::string_view s) {
    std::string r;
    for (size_t i = 0; i < k; ++i) r += s;
    return r;
  };
  const std::string at = "template: t:1: executing \"t\": ";
  // Every shape is run at each depth; a result that differed between in-place and frame evaluation
  // would show at some depth in the list.
  for (size_t d : {1, 2, 7, 8, 9, 10, 17, 100}) {
    SCOPED_TRACE(d);
    const std::string n = std::to_string(d), close(d, ')');
    // Adds 1 to 0 d times: for d=3, (ints 1 (ints 1 (ints 1 0))) gives 3.
    const std::string counted = repeat(d, "(ints 1 ") + "0" + close;  // d
    // Each (dec 3) is 2, so that row gives 2d. A piped 3 is the last argument, giving d+3, and
    // counted piped into dec gives d-1. or stops at counted, which is at least 1, and and stops at
    // 0, so fails never runs. The error rows check that a failure at the bottom surfaces with the
    // same message at every depth.
    const std::pair<std::string, std::string> cases[] = {
        {"{{" + counted + "}}", n},
        {"{{print " + counted + " " + counted + "}}", n + " " + n},
        {"{{" + repeat(d, "(ints (dec 3) ") + "0" + close + "}}", std::to_string(2 * d)},
        {"{{" + repeat(d, "(or 0 ") + "5" + close + "}}", "5"},
        {"{{" + repeat(d, "(and 1 ") + "0" + close + "}}", "0"},
        {"{{or " + counted + " fails}} {{and 0 " + counted + " fails}}", n + " 0"},
        {"{{" + repeat(d, "(") + ".nested" + close + ".a.b}}", "deep"},
        {"{{txt " + repeat(d, "(") + ".nested" + close + ".a.b}}", "deep"},
        {"{{3 | ints " + counted + "}} {{" + counted + " | dec}}",
         std::to_string(d + 3) + " " + std::to_string(d - 1)},
        {"{{$x := " + counted + "}}{{$x}} {{" + repeat(d, "(ints 1 ") + "$x" + close + "}}",
         n + " " + std::to_string(2 * d)},
        {"{{" + repeat(d, "(ints 1 ") + "\"x\"" + close + "}}",
         at + "expected integer; found \"x\""},
        {"{{" + repeat(d, "(ints 1 ") + "(fails)" + close + "}}", at + "error calling fails: no"},
        {"{{" + repeat(d, "(ints 1 ") + "(ints 1 2 3)" + close + "}}",
         at + "wrong number of args for ints: want 2 got 3"},
        {"{{" + repeat(d, "(ints 1 ") + ".name" + close + "}}",
         at + "wrong type for value; expected int; got text"},
        {"{{.name | " + repeat(d, "(") + "1" + close + "}}",
         at + "can't give argument to non-function operand"},
    };
    for (const auto& [text, want] : cases) {
      SCOPED_TRACE(text.substr(0, 40));
      EXPECT_EQ(outcome(text, {}), want);
    }
  }
}

// Values made in a template can nest to any depth; printing them does not
// recurse either.
TEST(TmplExec, DeepValuesPrintOnASmallStack) {
  // Wraps the list in a new one-item list 100000 times; the empty start plus 100000 wraps gives
  // 100001 opening and then 100001 closing brackets.
  const std::string build = "{{$l := list}}{{range 100000}}{{$l = list $l}}{{end}}";
  const std::string nested = std::string(100001, '[') + std::string(100001, ']');
  for (const char* form : {"{{$l}}", "{{print $l}}", "{{printf \"%v\" $l}}", "{{html $l}}"}) {
    SCOPED_TRACE(form);
    // Built and printed on the small stack, so a printer that recursed per level would overflow.
    std::string result;
    onSmallStack([&] { result = outcome(build + form, {}); });
    EXPECT_EQ(result, nested);
  }
}

// A list that doubles 40 times holds about 100 TB in its printed form but
// takes a few KB to build: every printer stops at its limit. The output
// limit gives the executor's own error; the printing built-ins stop at the
// result limit.
TEST(TmplExec, PrintingStopsAtTheLimits) {
  // Starts from a list holding one 100-byte text, then 40 times replaces it with a list holding it
  // twice. The items are shared, so the value stays small while its printed form exceeds 100 *
  // 2^40 bytes.
  const std::string build =
      "{{$l := list \"" + std::string(100, 'x') + "\"}}{{range 40}}{{$l = list $l $l}}{{end}}";
  ExecOptions opts;
  // Both limits are 1 MiB. Writing the value straight to the output meets output_limit, while
  // built-ins that make a result text meet result_limit first.
  opts.output_limit = opts.result_limit = 1 << 20;
  const std::string at = "template: t:1: executing \"t\": ";
  const Case cases[] = {
      {"{{$l}}", "output too large"},
      {"{{print $l}}", "error calling print: result too large"},
      {"{{println $l}}", "error calling println: result too large"},
      {"{{printf \"%v\" $l}}", "error calling printf: printf output too large"},
      {"{{html $l}}", "error calling html: result too large"},
      {"{{js $l}}", "error calling js: result too large"},
      {"{{urlquery $l}}", "error calling urlquery: result too large"},
      {"{{print \"x\" $l}}", "error calling print: result too large"},
      {"{{$l | html}}", "error calling html: result too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    // Each row reports under its own built-in's name, and printf with a message of its own.
    EXPECT_EQ(outcome(build + c.tmpl, opts), at + c.want);
  }
}

// The limits hold to the byte: a printed form of exactly the limit fits.
TEST(TmplExec, PrintedFormsFitTheLimitExactly) {
  const struct {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"{{print .items 1}}", "[x y z] 1"},
      {"{{println .tags}}", "map[a:1 b:2 c:3]\n"},
      {"{{printf \"%v|%5d\" .items 2}}", "[x y z]|    2"},
      {"{{html .items \"<\"}}", "[x y z]&lt;"},
      {"{{js .items \"<\"}}", "[x y z]\\u003C"},
      {"{{urlquery .items}}", "%5Bx+y+z%5D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    // With the limit equal to the output's length the call fits; one byte less must give something
    // else, here the built-in's error.
    const size_t size = std::string_view(c.want).size();
    ExecOptions opts;
    opts.result_limit = size;
    EXPECT_EQ(outcome(c.tmpl, opts), c.want);
    opts.result_limit = size - 1;
    EXPECT_NE(outcome(c.tmpl, opts), c.want);
  }
  ExecOptions out;
  out.output_limit = 5;  // "ab" then "[x y z]" does not fit in what is left
  EXPECT_EQ(outcome("ab{{.items}}", out), "template: t:1: executing \"t\": output too large");
  // Two bytes of text plus seven printed bytes make nine, exactly the limit.
  out.output_limit = 9;
  EXPECT_EQ(outcome("ab{{.items}}", out), "ab[x y z]");
}

TEST(TmplExec, Limits) {
  ExecOptions small;
  // Ten output bytes: a hundred x do not fit, nor does the printed tags map, but exactly ten x do.
  small.output_limit = 10;
  EXPECT_EQ(run("{{range 100}}x{{end}}", doc(), small), err("output too large"));
  EXPECT_EQ(run("{{.tags}}", doc(), small), err("output too large"));
  EXPECT_EQ(run("{{range 10}}x{{end}}", doc(), small), "xxxxxxxxxx");
  ExecOptions tiny;
  // A 1 KiB arena cannot hold printf's 2000-digit result.
  tiny.arena_limit = 1024;
  EXPECT_EQ(run("{{printf \"%02000d\" 1}}", doc(), tiny),
            err("error calling printf: out of memory for values"));

  ExecOptions steps;
  // A range of 1000 needs more than 100 steps, while ten elements printed each fit.
  steps.step_limit = 100;
  EXPECT_EQ(run("{{range 1000}}{{end}}", doc(), steps), err("too many steps"));
  EXPECT_EQ(run("{{range 10}}{{.}}{{end}}", doc(), steps), "0123456789");

  // A run stopped from outside ends with an error.
  std::atomic<bool> stop{false};
  ExecOptions stoppable;
  stoppable.stop = &stop;
  // The flag may be set before or during the run; either way the range of about 10^12 elements
  // must end with an error, not run to its end.
  std::thread setter([&] { stop = true; });
  EXPECT_EQ(run("{{range 1000000000000}}{{end}}", doc(), stoppable), err("execution stopped"));
  setter.join();
}

TEST(TmplExec, ExecutionsShareNothing) {
  // printf and ints make values in every element, so runs that shared an arena or other state
  // could mix outputs.
  auto set = Parse("t", "{{range .items}}{{printf \"%s-%d\" . (ints 1 2)}}{{end}}", testFuncs());
  ASSERT_TRUE(set);
  EXPECT_EQ(outputsOnFourThreads(**set, doc()), std::set<std::string>{"x-3y-3z-3"});
}

TEST(TmplExec, ErrorNamesTheTemplate) {
  auto set =
      Parse("rule", "{{define \"inner\"}}\n{{.a.b}}{{end}}{{template \"inner\" 1}}", testFuncs());
  ASSERT_TRUE(set);
  std::string out;
  auto r = Execute(**set, doc(), out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "template: rule:2: executing \"inner\": can't evaluate field a in type integer");
}

}  // namespace
}  // namespace planwarden::tmpl

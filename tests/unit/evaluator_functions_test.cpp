/*
 * Calls each function of the evaluator's condition table directly, the way the template executor
 * would, and checks the rendered results. The Functions fixture builds argument values in the
 * arena of its own Context. Call looks a name up in the table, checks the argument count and each
 * parameter kind as the executor would, runs impl with that context, and renders the value with
 * Show. Expected strings are either that rendering, "error: " plus the function's message, or "bad
 * arity"/"bad kind" when the test's own checks reject the arguments. The cases cover table
 * contents, wrapping integer arithmetic, text, conversions, regular expressions, deep equality,
 * deep values handled without recursion, and caps on result size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/functions.h"
#include "fmt/fmt.h"
#include "value/arena.h"

namespace planwarden::evaluator {
namespace {

using tmpl::ParamKind;
using value::Kind;
using value::Value;

// Extremes of int64_t used in the wrap-around and range cases.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Provides what a function call needs from the executor: the arena that results are allocated in,
// and the byte limit on a result.
class Context : public tmpl::CallContext {
 public:
  value::Arena& arena() override { return arena_; }
  size_t result_limit() const override { return limit_; }
  // Public so the fixture's builders allocate arguments in the same arena that holds the results.
  value::Arena arena_;
  // Starts at the executor's default limit; PrintedResultsStopAtTheLimit lowers it to exact sizes.
  size_t limit_ = tmpl::kMaxResultBytes;
};

// Whether a value is what the executor would hand over for the kind: one of
// the kind the parameter requires, and for kAny anything but a missing value
// (which arrives as nothing).
bool Conforms(ParamKind k, Value v) {
  // A parameter with a required kind accepts only values of that kind. Otherwise kRaw accepts
  // anything, including a missing value, while kAny accepts everything except a missing value.
  if (const std::optional<Kind> kind = tmpl::RequiredKind(k)) return v.is(*kind);
  return k == ParamKind::kRaw || !v.IsNoValue();
}

// Integers and numbers show their kind; texts show in quotes, unescaped;
// everything else in its literal form.
std::string Show(Value v) {
  // Integers and numbers are wrapped so that int(3) and float64(3) can be told apart. Text goes
  // between quotes without escaping, so quotes inside a debug result show as they are.
  if (v.is(Kind::kInteger)) return "int(" + fmt::Debug(v) + ")";
  if (v.is(Kind::kNumber)) return "float64(" + fmt::Debug(v) + ")";
  if (v.is(Kind::kText)) return std::string("\"").append(v.AsText()).append("\"");
  return fmt::Debug(v);
}

class Functions : public ::testing::Test {
 protected:
  // I, S, L, TL and O allocate in the arena; F, B and Nil build plain values directly.
  Value I(int64_t i) { return ctx_.arena_.Integer(i); }
  Value F(double d) { return Value::Number(d); }
  Value S(std::string_view s) { return ctx_.arena_.Text(s); }
  Value B(bool b) { return Value::Bool(b); }
  Value Nil() { return Value::Nothing(); }
  Value L(std::vector<Value> items) { return ctx_.arena_.List(items); }
  // Builds a text list, a kind distinct from a list of texts: eq treats the two as unequal, and
  // join accepts only the text list.
  Value TL(std::vector<std::string_view> texts) {
    std::vector<Value> v;
    for (auto t : texts) v.push_back(S(t));
    return ctx_.arena_.TextList(v);
  }
  // Members are passed in the order given; functions such as keys and debug impose their own
  // sorted order.
  Value O(std::vector<std::pair<std::string_view, Value>> entries) {
    std::vector<value::Member> m;
    for (auto& [k, v] : entries) m.push_back({S(k), v});
    return ctx_.arena_.Object(m);
  }

  // Calls the table's function as the executor would, after checking that
  // the arguments are what the executor would pass.
  std::string Call(std::string_view name, std::vector<Value> args) {
    // Find returns null for an unknown name, and a wrong name shows up as "no such function" in
    // the case's output.
    const tmpl::Function* f = FunctionTable().Find(name);
    if (f == nullptr) return "no such function";
    // For a variadic function, the last parameter describes every extra argument. For example,
    // append is (list, any...), so it has one fixed parameter, and {list} on its own is a valid
    // call.
    const size_t fixed = f->variadic ? f->params.size() - 1 : f->params.size();
    // A non-variadic function needs exactly as many arguments as it has parameters.
    if (args.size() < fixed || (!f->variadic && args.size() != fixed)) return "bad arity";
    for (size_t i = 0; i < args.size(); ++i) {
      // min() maps every argument beyond the last parameter onto that variadic parameter, so each
      // extra argument is checked against its kind.
      if (!Conforms(f->params[std::min(i, f->params.size() - 1)], args[i])) return "bad kind";
    }
    // The function gets the context to allocate its result and to check it against the limit.
    tmpl::FuncResult r = f->impl(ctx_, args);
    if (!r) return "error: " + r.error().message();
    return Show(*r);
  }

  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string want;
  };
  static std::string Describe(const Case& c) {
    std::string out = c.name;
    for (Value v : c.args) out.append(" ").append(Show(v));
    return out;
  }
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(Call(c.name, c.args), c.want) << Describe(c);  // described only on failure
    }
  }

  // One context per test, so every value a test builds lives until the test ends.
  Context ctx_;
};

TEST_F(Functions, TableHasEveryNameWithItsParameters) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"add", "int,int"},
      {"append", "list,any..."},
      {"contains", "text,text"},
      {"debug", "any"},
      {"dict", "any..."},
      {"divide", "int,int"},
      {"eq", "any,any"},
      {"gt", "int,int"},
      {"gte", "int,int"},
      {"hasPrefix", "text,text"},
      {"hasSuffix", "text,text"},
      {"index", "any,any"},
      {"join", "textlist,text"},
      {"keys", "object"},
      {"len", "any"},
      {"length", "any"},
      {"list", "any..."},
      {"lt", "int,int"},
      {"lte", "int,int"},
      {"mod", "int,int"},
      {"multiply", "int,int"},
      {"ne", "any,any"},
      {"regexFind", "text,text"},
      {"regexFindAll", "text,text,int"},
      {"regexMatch", "text,text"},
      {"regexReplace", "text,text,text"},
      {"replace", "text,text,text,int"},
      {"replaceAll", "text,text,text"},
      {"split", "text,text"},
      {"subtract", "int,int"},
      {"toBool", "any"},
      {"toInt", "any"},
      {"toLower", "text"},
      {"toString", "any"},
      {"toUpper", "text"},
      {"trim", "text"},
      {"typeOf", "any"},
      {"values", "object"},
  };
  // Indexed by the integer value of ParamKind, so this list is taken to follow the order in which
  // ParamKind is declared.
  const char* kinds[] = {"int", "text", "bool", "textlist", "object", "list", "any", "raw"};
  std::vector<std::pair<std::string, std::string>> got;
  // Compared as an ordered vector, so the table must list its functions in the alphabetical order
  // of want.
  for (const tmpl::Function& f : FunctionTable().functions()) {
    std::string sig;
    for (ParamKind k : f.params) sig.append(sig.empty() ? "" : ",").append(kinds[int(k)]);
    if (f.variadic) sig += "...";
    got.emplace_back(std::string(f.name), sig);
  }
  EXPECT_EQ(got, want);
  EXPECT_TRUE(FunctionTable().Find("toInt")->returns_error);
  EXPECT_TRUE(FunctionTable().Find("dict")->returns_error);
  EXPECT_TRUE(FunctionTable().Find("index")->returns_error);
}

// Arithmetic wraps in two's complement: kMax + 1 gives kMin. Division truncates toward zero (7 /
// -2 = -3), and kMin / -1 gives kMin rather than failing. The remainder takes the sign of the
// dividend (-7 mod 2 = -1).
TEST_F(Functions, IntegerArithmeticWrapsAndDivisionRules) {
  Run({
      {"add", {I(2), I(3)}, "int(5)"},
      {"add", {I(kMax), I(1)}, "int(-9223372036854775808)"},
      {"subtract", {I(2), I(5)}, "int(-3)"},
      {"subtract", {I(kMin), I(1)}, "int(9223372036854775807)"},
      {"multiply", {I(6), I(-7)}, "int(-42)"},
      {"multiply", {I(kMax), I(2)}, "int(-2)"},
      {"divide", {I(7), I(-2)}, "int(-3)"},
      {"divide", {I(-7), I(2)}, "int(-3)"},
      {"divide", {I(kMin), I(-1)}, "int(-9223372036854775808)"},
      {"divide", {I(5), I(-1)}, "int(-5)"},
      {"divide", {I(1), I(0)}, "error: integer divide by zero"},
      {"mod", {I(-7), I(2)}, "int(-1)"},
      {"mod", {I(7), I(-2)}, "int(1)"},
      {"mod", {I(kMin), I(-1)}, "int(0)"},
      {"mod", {I(1), I(0)}, "error: integer divide by zero"},
      {"gt", {I(3), I(2)}, "true"},
      {"gt", {I(2), I(2)}, "false"},
      {"lt", {I(-3), I(2)}, "true"},
      {"gte", {I(2), I(2)}, "true"},
      {"lte", {I(3), I(2)}, "false"},
      {"lte", {I(kMin), I(kMax)}, "true"},
  });
}

// Case mapping is Unicode-aware. toLower turns the invalid byte 0xFF into U+FFFD, while trim keeps
// it. split with an empty separator cuts the text into UTF-8 characters. replace with an empty old
// text inserts the new text before each character and once at the end.
TEST_F(Functions, TextFunctions) {
  Run({
      {"toLower", {S("H\xC3\x89LLO \xCE\xA3")}, "\"h\xC3\xA9llo \xCF\x83\""},
      {"toUpper",
       {S("stra\xC3\x9F"
          "e \xC7\x86")},
       "\"STRA\xC3\x9F"
       "E \xC7\x84\""},
      {"toLower",
       {S("A\xFF"
          "B")},
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"trim", {S(" \t\xC2\xA0x y\xE3\x80\x80\n")}, "\"x y\""},
      {"trim", {S("\xFF ")}, "\"\xFF\""},
      {"hasPrefix", {S("prod-db"), S("prod")}, "true"},
      {"hasPrefix", {S("prod"), S("prod-db")}, "false"},
      {"hasPrefix", {S("x"), S("")}, "true"},
      {"hasSuffix", {S("main.tf"), S(".tf")}, "true"},
      {"hasSuffix", {S("main.tf"), S("main")}, "false"},
      {"contains", {S("abc"), S("")}, "true"},
      {"contains", {S("abc"), S("bc")}, "true"},
      {"contains", {S("abc"), S("d")}, "false"},
      {"split", {S("a,b,,c"), S(",")}, "[]string{\"a\", \"b\", \"\", \"c\"}"},
      {"split", {S("abc"), S(",")}, "[]string{\"abc\"}"},
      {"split", {S(""), S(",")}, "[]string{\"\"}"},
      {"split", {S("aaa"), S("aa")}, "[]string{\"\", \"a\"}"},
      {"split", {S("h\xC3\xA9y"), S("")}, "[]string{\"h\", \"\xC3\xA9\", \"y\"}"},
      {"split",
       {S("a\xFF"
          "b"),
        S("")},
       "[]string{\"a\", \"\xEF\xBF\xBD\", \"b\"}"},
      {"split", {S(""), S("")}, "[]string{}"},
      {"join", {TL({"a", "b", "c"}), S("-")}, "\"a-b-c\""},
      {"join", {TL({}), S("-")}, "\"\""},
      {"join", {Value::NilTextList(), S("-")}, "\"\""},
      {"join", {L({S("a")}), S("-")}, "bad kind"},
      {"replace", {S("aaaa"), S("a"), S("b"), I(2)}, "\"bbaa\""},
      {"replace", {S("aaaa"), S("a"), S("b"), I(-1)}, "\"bbbb\""},
      {"replace", {S("aaaa"), S("a"), S("b"), I(9)}, "\"bbbb\""},
      {"replace", {S("aaaa"), S("aa"), S("b"), I(-1)}, "\"bb\""},
      {"replace", {S("abc"), S(""), S("-"), I(-1)}, "\"-a-b-c-\""},
      {"replace", {S("h\xC3\xA9y"), S(""), S("-"), I(2)}, "\"-h-\xC3\xA9y\""},
      {"replace", {S(""), S(""), S("-"), I(-1)}, "\"-\""},
      {"replace", {S("abc"), S("b"), S("x"), I(0)}, "\"abc\""},
      {"replace", {S("abc"), S("z"), S("x"), I(-1)}, "\"abc\""},
      {"replaceAll", {S("a.b.c"), S("."), S("")}, "\"abc\""},
  });
}

// toString prints numbers without an exponent (0.00001, 1e21 in full), while objects print their
// members in the short form (1e+06). toInt truncates numbers toward zero and gives kMin for NaN
// and for values out of range. Texts must be plain decimal with an optional sign and no spaces.
TEST_F(Functions, Conversions) {
  Run({
      {"toString", {I(-42)}, "\"-42\""},
      {"toString", {F(1234567)}, "\"1234567\""},
      {"toString", {F(0.00001)}, "\"0.00001\""},
      {"toString", {F(1e21)}, "\"1000000000000000000000\""},
      {"toString", {F(-2.5)}, "\"-2.5\""},
      {"toString", {B(true)}, "\"true\""},
      {"toString", {S("x")}, "\"x\""},
      {"toString", {Nil()}, "\"<nil>\""},
      {"toString", {L({I(1), S("a b")})}, "\"[1 a b]\""},
      {"toString", {O({{"a", F(1e6)}})}, "\"map[a:1e+06]\""},
      {"toInt", {I(5)}, "int(5)"},
      {"toInt", {F(3.9)}, "int(3)"},
      {"toInt", {F(-3.9)}, "int(-3)"},
      {"toInt", {F(1e19)}, "int(-9223372036854775808)"},
      {"toInt", {F(-1e19)}, "int(-9223372036854775808)"},
      {"toInt", {F(9.2233720368547748e18)}, "int(9223372036854774784)"},
      {"toInt", {F(NAN)}, "int(-9223372036854775808)"},
      {"toInt", {S("42")}, "int(42)"},
      {"toInt", {S("+7")}, "int(7)"},
      {"toInt", {S("-0042")}, "int(-42)"},
      {"toInt", {S("-9223372036854775808")}, "int(-9223372036854775808)"},
      {"toInt", {S("9223372036854775807")}, "int(9223372036854775807)"},
      {"toInt", {S("9223372036854775808")}, "error: integer out of range \"9223372036854775808\""},
      {"toInt", {S(" 42")}, "error: invalid integer \" 42\""},
      {"toInt", {S("4.2")}, "error: invalid integer \"4.2\""},
      {"toInt", {S("")}, "error: invalid integer \"\""},
      {"toInt", {S("-")}, "error: invalid integer \"-\""},
      {"toInt", {S("0x10")}, "error: invalid integer \"0x10\""},
      {"toInt", {S("1_000")}, "error: invalid integer \"1_000\""},
      {"toInt", {B(true)}, "error: cannot convert bool to int"},
      {"toInt", {Nil()}, "error: cannot convert <nil> to int"},
      {"toInt", {L({})}, "error: cannot convert []interface {} to int"},
      {"toInt", {TL({})}, "error: cannot convert []string to int"},
      {"toInt", {O({})}, "error: cannot convert map[string]interface {} to int"},
      {"toBool", {S("True")}, "true"},
      {"toBool", {S("1")}, "true"},
      {"toBool", {S("t")}, "true"},
      {"toBool", {S("TRUE")}, "true"},
      {"toBool", {S("tRUE")}, "false"},
      {"toBool", {S("yes")}, "false"},
      {"toBool", {S("")}, "false"},
      {"toBool", {B(true)}, "true"},
      {"toBool", {I(1)}, "false"},
      {"toBool", {F(1)}, "false"},
      {"toBool", {Nil()}, "false"},
  });
}

TEST_F(Functions, TypeOfAndDebug) {
  Run({
      {"typeOf", {F(3)}, "\"float64\""},
      {"typeOf", {I(3)}, "\"int\""},
      {"typeOf", {S("")}, "\"string\""},
      {"typeOf", {B(false)}, "\"bool\""},
      {"typeOf", {Nil()}, "\"<nil>\""},
      {"typeOf", {L({})}, "\"[]interface {}\""},
      {"typeOf", {O({})}, "\"map[string]interface {}\""},
      {"typeOf", {TL({})}, "\"[]string\""},
      {"debug",
       {O({{"b", I(1)}, {"a", S("x")}})},
       "\"map[string]interface {}{\"a\":\"x\", \"b\":1}\""},
      {"debug", {S("a\"\n")}, "\"\"a\\\"\\n\"\""},
      {"debug", {F(1000000)}, "\"1e+06\""},
      {"debug", {Nil()}, "\"<nil>\""},
      {"debug", {L({Nil(), TL({"a"})})}, "\"[]interface {}{interface {}(nil), []string{\"a\"}}\""},
      {"debug", {Value::NilTextList()}, "\"[]string(nil)\""},
  });
}

// len counts bytes of texts and members of lists and objects, and gives 0 for text lists, numbers
// and nothing. keys sorts by byte value, so "B" comes before "a". values follows the same key
// order. In dict, the last value for a repeated key wins.
TEST_F(Functions, Collections) {
  const Value obj = O({{"a", I(1)}, {"n", Nil()}});
  const Value lst = L({I(1), S("a")});
  Run({
      {"len", {S("h\xC3\xA9llo")}, "int(6)"},
      {"len", {Nil()}, "int(0)"},
      {"len", {TL({"a", "b"})}, "int(0)"},
      {"len", {L({I(1), I(2)})}, "int(2)"},
      {"len", {O({{"a", I(1)}})}, "int(1)"},
      {"len", {I(5)}, "int(0)"},
      {"len", {F(5)}, "int(0)"},
      {"length", {S("abc")}, "int(3)"},
      {"keys", {O({{"b", I(1)}, {"a", I(2)}, {"B", I(3)}})}, "[]string{\"B\", \"a\", \"b\"}"},
      {"keys", {O({})}, "[]string{}"},
      {"values", {O({{"b", I(1)}, {"a", S("x")}})}, "[]interface {}{\"x\", 1}"},
      {"values", {O({})}, "[]interface {}{}"},
      {"list", {}, "[]interface {}{}"},
      {"list", {I(1), S("a"), Nil()}, "[]interface {}{1, \"a\", interface {}(nil)}"},
      {"dict", {}, "map[string]interface {}{}"},
      {"dict", {S("b"), I(1), S("a"), S("x")}, "map[string]interface {}{\"a\":\"x\", \"b\":1}"},
      {"dict", {S("a"), I(1), S("a"), I(2)}, "map[string]interface {}{\"a\":2}"},
      {"dict", {S("a"), I(1), S("b")}, "error: dict requires pairs of arguments"},
      {"dict", {I(1), I(2)}, "error: dict keys must be strings"},
      {"dict", {S("a"), I(1), Nil(), I(2)}, "error: dict keys must be strings"},
      {"index", {lst, I(1)}, "\"a\""},
      {"index", {lst, I(2)}, "error: index out of range"},
      {"index", {lst, I(-1)}, "error: index out of range"},
      {"index", {lst, F(0)}, "error: index for slice must be integer"},
      {"index", {lst, S("0")}, "error: index for slice must be integer"},
      {"index", {obj, S("a")}, "int(1)"},
      {"index", {obj, S("n")}, "<nil>"},
      {"index", {obj, S("absent")}, "error: key not found: absent"},
      {"index", {obj, I(1)}, "error: index for map must be string"},
      {"index", {TL({"a"}), I(0)}, "error: cannot index type []string"},
      {"index", {S("abc"), I(0)}, "error: cannot index type string"},
      {"index", {Nil(), I(0)}, "error: cannot index type <nil>"},
      {"append", {lst, I(2), Nil()}, "[]interface {}{1, \"a\", 2, interface {}(nil)}"},
      {"append", {Value::NilList()}, "[]interface {}(nil)"},
      {"append", {Value::NilList(), I(1)}, "[]interface {}{1}"},
      {"append", {L({})}, "[]interface {}{}"},
      {"append", {TL({"a"}), S("b")}, "bad kind"},
  });
  EXPECT_EQ(Show(lst), "[]interface {}{1, \"a\"}");  // append left its list alone
}

// An invalid pattern is not an error: regexMatch gives false, regexFind gives "", regexReplace
// returns the input, and regexFindAll gives an empty but non-nil list. Back-references do not
// match. "$1x" names a group called "1x", which does not exist, so the replacement is empty;
// "${1}x" gives "bx".
TEST_F(Functions, RegularExpressions) {
  Run({
      {"regexMatch", {S("^prod-"), S("prod-db")}, "true"},
      {"regexMatch", {S("^prod-"), S("my-prod-db")}, "false"},
      {"regexMatch", {S("["), S("x")}, "false"},
      {"regexMatch", {S("(?i)PROD"), S("prod")}, "true"},
      {"regexMatch", {S("a.c"), S("a\nc")}, "false"},
      {"regexMatch", {S("(?s)a.c"), S("a\nc")}, "true"},
      {"regexMatch", {S("^b$"), S("a\nb")}, "false"},
      {"regexMatch", {S("(?m)^b$"), S("a\nb")}, "true"},
      {"regexMatch", {S("^\\d+\\s\\w$"), S("42 x")}, "true"},
      {"regexMatch", {S("(a)\\1"), S("aa")}, "false"},
      {"regexFind", {S("a+"), S("baaac")}, "\"aaa\""},
      {"regexFind", {S("a|ab"), S("ab")}, "\"a\""},
      {"regexFind", {S("a+?"), S("aaa")}, "\"a\""},
      {"regexFind", {S("z"), S("abc")}, "\"\""},
      {"regexFind", {S("("), S("x")}, "\"\""},
      {"regexFindAll", {S("a."), S("a1a2a3"), I(2)}, "[]string{\"a1\", \"a2\"}"},
      {"regexFindAll", {S("a."), S("a1a2a3"), I(-1)}, "[]string{\"a1\", \"a2\", \"a3\"}"},
      {"regexFindAll", {S("a."), S("a1a2a3"), I(0)}, "[]string(nil)"},
      {"regexFindAll", {S("z"), S("abc"), I(-1)}, "[]string(nil)"},
      {"regexFindAll", {S("["), S("abc"), I(-1)}, "[]string{}"},
      {"regexFindAll", {S("["), S("a"), I(0)}, "[]string{}"},
      {"regexFindAll", {S("a*"), S("baaac"), I(-1)}, "[]string{\"\", \"aaa\", \"\"}"},
      {"regexReplace", {S("a(b)"), S("[$1]"), S("xaby")}, "\"x[b]y\""},
      {"regexReplace", {S("("), S("y"), S("abc")}, "\"abc\""},
      {"regexReplace", {S("a(b)"), S("$1x"), S("ab")}, "\"\""},
      {"regexReplace", {S("a(b)"), S("${1}x"), S("ab")}, "\"bx\""},
      {"regexReplace", {S("(?<w>b)"), S("<$w>"), S("abc")}, "\"a<b>c\""},
      {"regexReplace", {S("b"), S("$$"), S("abc")}, "\"a$c\""},
  });
}

// Comparison is deep and kind-strict: 3 and 3.0 differ, as do a list of texts and a text list. A
// nil list equals an empty list, and NaN is unequal to itself.
TEST_F(Functions, EqualityIsDeepAndKindStrict) {
  Run({
      {"eq", {Nil(), Nil()}, "true"},
      {"eq", {Nil(), I(0)}, "false"},
      {"eq", {S(""), Nil()}, "false"},
      {"eq", {F(3), I(3)}, "false"},
      {"eq", {F(3), F(3)}, "true"},
      {"eq", {F(0), F(-0.0)}, "true"},
      {"eq", {F(NAN), F(NAN)}, "false"},
      {"eq", {I(1), I(1)}, "true"},
      {"eq", {S("a"), S("a")}, "true"},
      {"eq", {S("a"), S("A")}, "false"},
      {"eq", {B(true), B(true)}, "true"},
      {"eq", {B(true), S("true")}, "false"},
      {"eq", {L({I(1), S("a")}), L({I(1), S("a")})}, "true"},
      {"eq", {L({I(1)}), L({I(1), I(2)})}, "false"},
      {"eq", {L({I(1)}), L({F(1)})}, "false"},
      {"eq", {L({Nil()}), L({Nil()})}, "true"},
      {"eq", {L({S("a")}), TL({"a"})}, "false"},
      {"eq", {TL({"a"}), TL({"a"})}, "true"},
      {"eq", {Value::NilList(), L({})}, "true"},
      {"eq", {O({{"a", L({I(1)})}}), O({{"a", L({I(1)})}})}, "true"},
      {"eq", {O({{"a", I(1)}}), O({{"b", I(1)}})}, "false"},
      {"eq", {O({{"a", I(1)}}), O({{"a", I(2)}})}, "false"},
      {"eq", {O({{"a", I(1)}}), O({{"a", I(1)}, {"b", I(1)}})}, "false"},
      {"ne", {I(1), F(1)}, "true"},
      {"ne", {S("x"), S("x")}, "false"},
      {"ne", {Nil(), Nil()}, "false"},
  });
}

TEST_F(Functions, DeepValuesDoNotRecurse) {
  auto nest = [&](Value leaf) {
    Value v = leaf;
    // Wraps the previous value in a one-element list 200000 times, deep enough that a recursive
    // walk would exhaust the stack.
    for (int i = 0; i < 200000; ++i) v = ctx_.arena_.List(std::span(&v, 1));
    return v;
  };
  const Value a = nest(I(1)), b = nest(I(1)), c = nest(I(2));
  EXPECT_EQ(Call("eq", {a, b}), "true");
  EXPECT_EQ(Call("eq", {a, c}), "false");
  EXPECT_EQ(Call("typeOf", {a}), "\"[]interface {}\"");
  // Each level adds "[" and "]", around "1" and the two quotes Show adds: 2 * 200000 + 3.
  EXPECT_EQ(Call("toString", {a}).size(), 2u * 200000 + 3);
}

TEST_F(Functions, ResultsThatWouldMultiplyTheirInputsAreRefused) {
  // Each refused call would make 256 MiB or more from 256 KiB and 4 KiB.
  const Value big = S(std::string(1 << 18, 'a'));
  const Value k4 = S(std::string(4096, 'x'));
  std::string many_refs;
  for (int i = 0; i < 3000; ++i) many_refs += "$1";
  Run({
      {"replace", {big, S(""), k4, I(-1)}, "error: result too large"},
      {"replaceAll", {big, S("a"), k4}, "error: result too large"},
      {"regexReplace", {S(""), k4, big}, "error: result too large"},
      {"regexReplace", {S("(a)"), S(many_refs), big}, "error: result too large"},
      {"join",
       {ctx_.arena_.TextList(std::vector<Value>(1100, k4)), big},
       "error: result too large"},
  });
  // Large but within bounds.
  EXPECT_EQ(Call("replace", {big, S("a"), k4, I(3)}).size(), (1u << 18) - 3 + 3 * 4096 + 2);
  // 262 non-overlapping matches of 1000 "a"s each become 2000 bytes apiece: 524000 plus the 144
  // unmatched bytes, which is 2 * 262144 - 144, plus the two quotes.
  EXPECT_EQ(Call("regexReplace", {S("a{1000}"), S("$0$0"), big}).size(), (2u << 18) - 144 + 2);
  // With no match, the input comes back unchanged, so its length is the input's plus the two
  // quotes.
  EXPECT_EQ(Call("regexReplace", {S("z"), k4, big}).size(), (1u << 18) + 2);
}

// toString and debug print values that may share parts: they stop at the
// result limit, which a printed form of exactly that size still fits.
TEST_F(Functions, PrintedResultsStopAtTheLimit) {
  // Each level holds the previous value twice, so memory stays small while the printed form
  // reaches about 100 * 2^40 bytes. Printing has to stop at the 1 MiB limit instead of expanding
  // it.
  Value dag = S(std::string(100, 'x'));
  for (int i = 0; i < 40; ++i) dag = L({dag, dag});
  ctx_.limit_ = 1 << 20;
  EXPECT_EQ(Call("toString", {dag}), "error: result too large");
  EXPECT_EQ(Call("debug", {dag}), "error: result too large");
  const Value v = L({S("a"), I(1)});
  ctx_.limit_ = 5;  // "[a 1]"
  EXPECT_EQ(Call("toString", {v}), "\"[a 1]\"");
  ctx_.limit_ = 4;
  EXPECT_EQ(Call("toString", {v}), "error: result too large");
  // A limit exactly equal to the length of the debug form still succeeds; one byte less fails.
  ctx_.limit_ = std::string_view("[]interface {}{\"a\", 1}").size();
  EXPECT_EQ(Call("debug", {v}), "\"[]interface {}{\"a\", 1}\"");
  --ctx_.limit_;
  EXPECT_EQ(Call("debug", {v}), "error: result too large");
}

}  // namespace
}  // namespace planwarden::evaluator

/*
 * Tests AppendPrintf, which appends text built from a format and a list of Value arguments to a
 * string and returns whether it stayed under a size cap. Each test makes its values through Build:
 * integers, texts, lists, text lists and objects come from its arena, while numbers, booleans and
 * nothing are made directly. RunCases expects every call to succeed and to produce exactly the
 * wanted text. The cases cover verbs and flags for each kind of value, verbs applied to list and
 * object elements, explicit argument indexes and star widths, and the markers written for missing,
 * extra or bad arguments. Separate tests cover the cap and lists nested 200,001 deep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fmt/fmt.h"
#include "value/arena.h"

namespace planwarden::fmt {
namespace {

using value::Value;

// Builds the values of one test in its own arena.
struct Build {
  // Storage for the values that I, S, L, TL and O create; a fresh Build per test keeps each test's
  // values apart.
  value::Arena arena;
  Value I(int64_t i) { return arena.Integer(i); }
  Value F(double d) { return Value::Number(d); }
  Value S(std::string_view s) { return arena.Text(s); }
  Value B(bool b) { return Value::Bool(b); }
  Value Nil() { return Value::Nothing(); }
  Value L(std::vector<Value> items) { return arena.List(items); }
  // A text list is a separate kind from a list of texts: %T reports it as []string where L gives
  // []interface {}.
  Value TL(std::vector<std::string_view> texts) {
    std::vector<Value> v;
    for (auto t : texts) v.push_back(arena.Text(t));
    return arena.TextList(v);
  }
  // Keys become arena texts and entries keep the given order; the printing tests still expect keys
  // sorted, as in map[a:[x] b:1] from entries given b first.
  Value O(std::vector<std::pair<std::string_view, Value>> entries) {
    std::vector<value::Member> m;
    for (auto& [k, v] : entries) m.push_back({arena.Text(k), v});
    return arena.Object(m);
  }
};

// One call: the format, its arguments and the exact text wanted.
struct Case {
  const char* format;
  std::vector<Value> args;
  std::string want;
};

// No cap is passed, so the default applies. EXPECT rather than ASSERT lets every case run, and the
// failure message names the format.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(AppendPrintf(out, c.format, c.args));
    EXPECT_EQ(out, c.want) << "format " << c.format;
  }
}

TEST(Printf, Integers) {
  Build b;
  // %.0d of zero prints nothing, and %3.0d pads that empty text to three blanks. The minus flag
  // wins over zero padding in either order, so %-06d and %0-6d both give 1 and five blanks. A verb
  // that does not fit an integer prints %!e(int=1), with any width applied to the value inside, as
  // %5t gives int=    3.
  RunCases({
      {"%v|%d|%5d|%-5d|%05d",
       {b.I(42), b.I(42), b.I(42), b.I(42), b.I(42)},
       "42|42|   42|42   |00042"},
      {"%+d|% d|%+d|%05d|%+05d",
       {b.I(5), b.I(5), b.I(-5), b.I(-42), b.I(42)},
       "+5| 5|-5|-0042|+0042"},
      {"%.3d|%8.3d|%.0d|%3.0d|", {b.I(7), b.I(-7), b.I(0), b.I(0)}, "007|    -007||   |"},
      {"%x|%X|%#x|%#X|%o|%#o|%O|%b|%#b",
       {b.I(255), b.I(255), b.I(255), b.I(255), b.I(255), b.I(255), b.I(255), b.I(255), b.I(5)},
       "ff|FF|0xff|0XFF|377|0377|0o377|11111111|0b101"},
      {"%x|%#08x|%-06d|%0-6d|",
       {b.I(-255), b.I(255), b.I(1), b.I(1)},
       "-ff|0x000000ff|1     |1     |"},
      {"%d|%d",
       {b.I(std::numeric_limits<int64_t>::min()), b.I(std::numeric_limits<int64_t>::max())},
       "-9223372036854775808|9223372036854775807"},
      {"%c|%q|%U|%#U|%.6U",
       {b.I(65), b.I(65), b.I(65), b.I(65), b.I(65)},
       "A|'A'|U+0041|U+0041 'A'|U+000041"},
      {"%c|%q|%+q|%q|%#U",
       {b.I(0x1F600), b.I(0xE9), b.I(0xE9), b.I('\n'), b.I(7)},
       "\xF0\x9F\x98\x80|'\xC3\xA9'|'\\u00e9'|'\\n'|U+0007"},
      {"%c|%U", {b.I(-1), b.I(-1)}, "\xEF\xBF\xBD|U+FFFFFFFFFFFFFFFF"},
      {"%e|%s|%5t", {b.I(1), b.I(2), b.I(3)}, "%!e(int=1)|%!s(int=2)|%!t(int=    3)"},
  });
}

TEST(Printf, Numbers) {
  Build b;
  // Only infinities are built here; NaN comes from the macro in cmath.
  const double inf = std::numeric_limits<double>::infinity();
  // %v switches to exponent form for 1e6 and 1e-05 but not for 123456. Infinities and NaN take
  // blank padding even under the 0 flag, and + gives +NaN. %b prints an integer mantissa and a
  // power of two: 1 is 4503599627370496p-52, that is 2^52 times 2^-52. %.1100f shows that a
  // precision above a thousand is kept.
  RunCases({
      {"%v|%v|%v|%v", {b.F(1e6), b.F(123456), b.F(0.00001), b.F(-2.5)}, "1e+06|123456|1e-05|-2.5"},
      {"%f|%.2f|%8.3f|%-8.2f|%08.3f",
       {b.F(3.14159), b.F(3.14159), b.F(3.14159), b.F(3.14159), b.F(-3.14159)},
       "3.141590|3.14|   3.142|3.14    |-003.142"},
      {"%+.1f|% .1f|%+v|% v|%F",
       {b.F(2), b.F(2), b.F(2), b.F(2), b.F(0.5)},
       "+2.0| 2.0|2| 2|0.500000"},
      {"%e|%E|%.2e|%g|%.3g|%G",
       {b.F(1234.5678), b.F(1234.5678), b.F(1234.5678), b.F(1234.5678), b.F(1234.5678), b.F(1e-7)},
       "1.234568e+03|1.234568E+03|1.23e+03|1234.5678|1.23e+03|1E-07"},
      {"%#g|%#.3g|%#.0f|%#.0e|%#v",
       {b.F(1), b.F(1), b.F(2), b.F(1), b.F(1)},
       "1.00000|1.00|2.|1.e+00|1"},
      {"%x|%x|%.1x|%X|%b",
       {b.F(1), b.F(3), b.F(1), b.F(-0.5), b.F(1)},
       "0x1p+00|0x1.8p+01|0x1.0p+00|-0X1P-01|4503599627370496p-52"},
      {"%v|%f|%+f|%05f|%5.1f",
       {b.F(inf), b.F(NAN), b.F(NAN), b.F(-inf), b.F(inf)},
       "+Inf|NaN|+NaN| -Inf| +Inf"},
      {"%.1100f", {b.F(0.5)}, "0.5" + std::string(1099, '0')},
      {"%d|%s|%t", {b.F(3), b.F(0.5), b.F(1)}, "%!d(float64=3)|%!s(float64=0.5)|%!t(float64=1)"},
  });
}

TEST(Printf, TextsBooleansAndNothing) {
  Build b;
  Value hi = b.S("hi");
  // %.2s, %5s and %-5s count characters, not bytes: the three-byte, two-character text gets three
  // blanks of padding. %05s still pads with blanks. %#q uses backquotes unless the text holds a
  // backquote. %.2q cuts before quoting. Only NoValue prints <no value> under %v, while %#v prints
  // <nil> for it.
  RunCases({
      {"%s|%v|%q|%x|% x|%#x|%# X|%.1x",
       {hi, hi, hi, hi, hi, hi, hi, hi},
       "hi|hi|\"hi\"|6869|68 69|0x6869|0X68 0X69|68"},
      {"%.2s|%5s|%-5s|%05s|%3x|",
       {b.S("h\xC3\xA9llo"), b.S("h\xC3\xA9"), b.S("h\xC3\xA9"), b.S("ab"), b.S("")},
       "h\xC3\xA9|   h\xC3\xA9|h\xC3\xA9   |   ab|   |"},
      {"%#q|%#q|%+q|%q|%.2q",
       {b.S("a\"b"), b.S("a`b"), b.S("\xC3\xA9"), b.S("a\nb\xFF"), b.S("abc")},
       "`a\"b`|\"a`b\"|\"\\u00e9\"|\"a\\nb\\xff\"|\"ab\""},
      {"%d|%c", {b.S("x"), b.S("y")}, "%!d(string=x)|%!c(string=y)"},
      {"%t|%v|%5t|%-6v|%d",
       {b.B(true), b.B(false), b.B(true), b.B(false), b.B(true)},
       "true|false| true|false |%!d(bool=true)"},
      {"%v|%5v|%d|%s|%#v",
       {b.Nil(), b.Nil(), b.Nil(), Value::NoValue(), Value::NoValue()},
       "<nil>|<nil>|%!d(<nil>)|%!s(<nil>)|<nil>"},
      {"%v", {Value::NoValue()}, "<no value>"},
      {"%T %T %T %T %T %T %T %T",
       {b.S(""), b.F(1), b.I(1), b.B(true), b.Nil(), b.L({}), b.O({}), b.TL({})},
       "string float64 int bool <nil> []interface {} map[string]interface {} []string"},
  });
}

TEST(Printf, ListsAndObjectsApplyTheVerbToElements) {
  Build b;
  // The verb reaches each element: %d on a list renders a text element as %!d(string=x), and %3d
  // pads every element. Object keys are sorted, and under %d the key itself gets the verb. A nil
  // text list prints [] under %s, but %#v marks it as nil.
  RunCases({
      {"%v", {b.L({b.I(1), b.S("a b"), b.Nil(), b.L({})})}, "[1 a b <nil> []]"},
      {"%d|%3d", {b.L({b.I(1), b.S("x")}), b.L({b.I(1), b.I(2)})}, "[1 %!d(string=x)]|[  1   2]"},
      {"%q|%x|%s",
       {b.TL({"a", "b"}), b.TL({"ab", "c"}), Value::NilTextList()},
       "[\"a\" \"b\"]|[6162 63]|[]"},
      {"%v|%d",
       {b.O({{"b", b.I(1)}, {"a", b.L({b.S("x")})}}), b.O({{"a", b.I(1)}})},
       "map[a:[x] b:1]|map[%!d(string=a):1]"},
      {"%#v",
       {b.O({{"b", b.I(1)}, {"a", b.S("x")}, {"n", b.Nil()}})},
       "map[string]interface {}{\"a\":\"x\", \"b\":1, \"n\":interface {}(nil)}"},
      {"%#v|%#v|%#v",
       {Value::NilList(), Value::NilTextList(), b.L({b.Nil(), b.TL({"a"}), b.L({})})},
       "[]interface {}(nil)|[]string(nil)|[]interface {}{interface {}(nil), []string{\"a\"}, "
       "[]interface {}{}}"},
      {"%p|%p", {b.L({}), b.I(1)}, "%!p([]interface {}=[])|%!p(int=1)"},
  });
}

TEST(Printf, ArgumentsWidthsAndBadFormats) {
  Build b;
  // A star takes the width from an int argument, and a negative one left-justifies, so -3 with 7
  // gives "7  ". A text, float or over-large width prints BADWIDTH, consumes that argument and
  // formats the next. After %[n], plain verbs continue from n+1. An index past the end, zero,
  // non-numeric or unclosed gives BADINDEX, as does %[1]5d, where the index is not followed by a
  // star. A width of 99999999 ends as NOVERB with its argument reported as EXTRA. An explicit
  // index turns off the EXTRA report.
  RunCases({
      {"%d", {}, "%!d(MISSING)"},
      {"%d %s", {b.I(1)}, "1 %!s(MISSING)"},
      {"%d", {b.I(1), b.I(2)}, "1%!(EXTRA int=2)"},
      {"x", {b.S("y"), b.Nil(), b.L({b.I(1)})}, "x%!(EXTRA string=y, <nil>, []interface {}=[1])"},
      {"%", {}, "%!(NOVERB)"},
      {"abc%-", {b.I(1)}, "abc%!(NOVERB)%!(EXTRA int=1)"},
      {"%%|%5%|%z", {b.I(1)}, "%|%|%!z(int=1)"},
      {"%*d|%-*d|%*d|", {b.I(4), b.I(7), b.I(3), b.I(7), b.I(-3), b.I(7)}, "   7|7  |7  |"},
      {"%*d", {b.S("x"), b.I(5)}, "%!(BADWIDTH)5"},
      {"%*d", {b.I(10000000), b.I(5)}, "%!(BADWIDTH)5"},
      {"%*d", {b.F(3), b.I(5)}, "%!(BADWIDTH)5"},
      {"%.*f|%.*d", {b.I(2), b.F(3.14159), b.S("x"), b.I(5)}, "3.14|%!(BADPREC)5"},
      {"%99999999d", {b.I(1)}, "%!(NOVERB)%!(EXTRA int=1)"},
      {"%[2]d %[1]d", {b.I(1), b.I(2)}, "2 1"},
      {"%[1]d %d %d", {b.I(1), b.I(2)}, "1 2 %!d(MISSING)"},
      {"%[3]d|%[0]d|%[x]d|%[1d",
       {b.I(1)},
       "%!d(BADINDEX)|%!d(BADINDEX)|%!d(BADINDEX)|%!d(BADINDEX)"},
      {"%[2]*[1]d|%[1]5d", {b.I(12), b.I(5)}, "   12|%!d(BADINDEX)"},
      {"%d", {b.I(1), b.I(2), b.I(3)}, "1%!(EXTRA int=2, int=3)"},
      {"%[1]d", {b.I(1), b.I(2)}, "1"},
      {"%\xC3\xA9", {b.I(1)}, "%!\xC3\xA9(int=1)"},
  });
}

// Two padded integers give 2,000,000 bytes, which the default cap allows.
TEST(Printf, OutputIsCapped) {
  Build b;
  std::vector<Value> args = {b.I(1), b.I(2)};
  std::string out;
  EXPECT_TRUE(AppendPrintf(out, "%1000000d%1000000d", args));
  EXPECT_EQ(out.size(), 2000000u);
  out = "kept:";
  // A cap of 1,500,000 makes the call return false. Text already in out is kept, and the output
  // stops well short of the full length: at most 2,000,005 bytes including the prefix.
  EXPECT_FALSE(AppendPrintf(out, "%1000000d%1000000d", args, 1500000));
  EXPECT_EQ(out.substr(0, 5), "kept:");
  EXPECT_LE(out.size(), 2000005u);
  std::vector<Value> many(1000, b.I(1));
  std::vector<Value> list = {b.L(many)};
  out.clear();
  // Padding a thousand elements to 100,000 each would need 100,000,000 bytes. With a cap of 1 <<
  // 20 the call gives up within 200,000 bytes past the cap.
  EXPECT_FALSE(AppendPrintf(out, "%100000v", list, 1 << 20));
  EXPECT_LT(out.size(), (1u << 20) + 200000);
}

// 200,000 wraps around an empty list make 200,001 levels of nesting, and the full text is still
// expected back.
TEST(Printf, DeepValuesDoNotRecurse) {
  Build b;
  Value v = b.L({});
  for (int i = 0; i < 200000; ++i) {
    std::vector<Value> one = {v};
    v = b.arena.List(one);
  }
  std::string out;
  std::vector<Value> args = {v};
  EXPECT_TRUE(AppendPrintf(out, "%d", args));
  // Each level adds "[" and "]", so 2 × 200,001 bytes.
  EXPECT_EQ(out.size(), 2u * 200001);
  // Each level adds "[]interface {}{" and "}": the same 16 bytes as the empty list's whole text,
  // times 200,001 levels.
  EXPECT_EQ(Debug(v).size(), std::string("[]interface {}{}").size() * 200001);
}

}  // namespace
}  // namespace planwarden::fmt

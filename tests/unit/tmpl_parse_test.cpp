// Parsing: trees (as dumps) and the exact error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/number.h"
#include "tmpl/code.h"
#include "tmpl/literal.h"
#include "tmpl/parse.h"

namespace planwarden::tmpl {
namespace {

using K = ParamKind;

// Builds the function table once, on first call, as a function-local static, and shares it among
// all the tests. The parameter kinds are what the rows depend on. add's two integer kinds give "as
// int", "convert as int" and "expected integer". contains' text kinds give "cannot assign nil to
// string". The single any kind of "é" gives "as interface {}", and its name shows that a function
// name may be a non-ASCII letter.
const FuncTable& testFuncs() {
  static const FuncTable t({
      {"add", {K::kInteger, K::kInteger}, false, false, nullptr},
      {"contains", {K::kText, K::kText}, false, false, nullptr},
      {"é", {K::kAny}, false, false, nullptr},
  });
  // The reference stays valid for the whole run because the table is static.
  return t;
}

// The dump of the parsed set, or "ERR " and the error text.
std::string parse(std::string_view text, std::string_view name = "t") {
  // The set name becomes the "t: " prefix in dumps and the "template: t:N:" prefix in errors.
  auto r = Parse(name, text, testFuncs());
  // The "ERR " prefix keeps an error text from ever matching a dump, so one expected string covers
  // both outcomes.
  if (!r) return "ERR " + r.error().message();
  // Dump writes each template as "name: body", joined by "; ", as the Definitions rows show (for
  // example "a: \"x\"; t: ").
  return Dump(**r);
}

// One table row: the template source and the exact dump or "ERR " text expected for it.
struct Case {
  const char* text;
  const char* want;
};

// Every row is parsed under the default name "t", so all expected texts use that prefix.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Labels any failure with the row's source text, since many rows share one test.
    SCOPED_TRACE(c.text);
    // EXPECT rather than ASSERT, so a failing row does not hide the rows after it.
    EXPECT_EQ(parse(c.text), c.want);
  }
}

// Text nodes are dumped quoted with escapes, and actions as "{{...}}" with their instructions
// joined by "; ". Outside an action "}}" is plain text, and invalid bytes survive as \x escapes. A
// trailing "|" adds nothing. "len" without arguments and "nil" are not parse errors. Each compiles
// to a fail instruction carrying the message, followed by whatever chain comes after it.
TEST(TmplParse, TextAndActions) {
  runTable({
      {"", "t: "},
      {"plain text", "t: \"plain text\""},
      {"a}}b", "t: \"a}}b\""},
      {"\xff\xfe bytes", "t: \"\\xff\\xfe bytes\""},
      {"a{{.x}}b", "t: \"a\"{{dotkey x}}\"b\""},
      {"{{.x}}{{.y}}", "t: {{dotkey x}}{{dotkey y}}"},
      {"{{ \"}}\" }}", "t: {{const \"}}\"}}"},
      {"{{ `}}` }}", "t: {{const \"}}\"}}"},
      {"{{\n.a\n}}", "t: {{dotkey a}}"},
      {"{{.a.b.c}}{{$.a}}{{$}}{{.}}",
       "t: {{dotkey a; key b; key c}}{{var $; key a}}{{var $}}{{dot}}"},
      {"{{.a | printf \"%d\" | add 1}}",
       "t: {{dotkey a; const \"%d\"; call printf 1 piped; const 1; call add 1 piped}}"},
      {"{{.a |}}", "t: {{dotkey a}}"},
      {"{{(.a).b.c}}{{(1).x}}{{len.x}}",
       "t: {{dotkey a; chainkey b; key c}}{{const 1; chainkey x}}{{fail \"wrong number of args for "
       "len: want 1 got 0\"; chainkey x}}"},
      {"{{é .a}}", "t: {{dotkey a as interface {}; call é 1}}"},
      {"{{nil}}{{true}}{{false}}",
       "t: {{fail \"nil is not a command\"}}{{const true}}{{const false}}"},
  });
}

// What the parser compiles: and/or jump past the call once an argument
// decides; a piped value goes last; arguments take their parameters' kinds;
// a command that cannot be given its arguments fails before any of them
// runs; a field chain's arguments are never evaluated.
TEST(TmplParse, CompiledCode) {
  // Traced jump targets: in "and .a .b .c" the instructions are numbered 0 to 4, so "-> 5" is one
  // past the last. A deciding argument therefore skips every later one, and the last argument
  // carries no and. With ".x | and", the and has no arguments and leaves only the piped value. In
  // "add .a (add 1 2)", the conversion is attached to the key instruction for .a and to the inner
  // call's result. Bad arguments ("nil", "1.5") become a fail in their own slot, and the call
  // still follows.
  runTable({
      {"{{and .a .b .c}}", "t: {{dotkey a; and -> 5; dotkey b; and -> 5; dotkey c}}"},
      {"{{.x | or .a .b}}", "t: {{dotkey x; dotkey a; or -> 5 piped; dotkey b; or -> 5 piped}}"},
      {"{{.x | and}}", "t: {{dotkey x}}"},
      {"{{add 1}}", "t: {{fail \"wrong number of args for add: want 2 got 1\"}}"},
      {"{{add .a (add 1 2)}}",
       "t: {{dotkey a as int; const 1; const 2; call add 2; convert as int; call add 2}}"},
      {"{{contains \"a\" nil}}",
       "t: {{const \"a\"; fail \"cannot assign nil to string\"; call contains 2}}"},
      {"{{add 1.5 2}}", "t: {{fail \"expected integer; found 1.5\"; const 2; call add 2}}"},
      {"{{.a.b 1 (add 1 2)}}", "t: {{dotkey a; key b with args}}"},
      {"{{$x := 1}}{{$x 2}}",
       "t: {{const 1; declare $x}}{{var $x; fail \"can't give argument to non-function $x\"}}"},
      {"{{(.a) 1}}", "t: {{fail \"can't give argument to non-function operand\"}}"},
      {"{{\"s\" | contains \"t\"}}", "t: {{const \"s\"; const \"t\"; call contains 1 piped}}"},
      {"{{len.x.y}}",
       "t: {{fail \"wrong number of args for len: want 1 got 0\"; chainkey x; key y}}"},
  });
}

// The check of compiled code follows every path: each and/or's jump with its
// value, its fall-through without, and a failure ending its own path.
TEST(TmplParse, CodeCheckFollowsEveryPath) {
  // Builds a bare instruction. Only and/or receives a jump target, so other ops keep the default.
  // flags carries kPiped where a row needs it.
  auto op = [](Op o, uint32_t target = 0, uint8_t flags = 0) {
    Instr in(o);
    in.flags = flags;
    if (o == Op::kAndOr) in.target = target;
    return in;
  };
  // A call of function slot 0 that takes `count` values off the stack; the check uses only that
  // count and the flags.
  auto call = [](uint32_t count, uint8_t flags = 0) {
    Instr in(Op::kCall);
    in.flags = flags;
    in.call = {0, count};
    return in;
  };
  // start is the number given to the first instruction: targets and positions count from it, so in
  // the first row 13 = 10 + 3 is the end. most is the deepest stack any path reaches.
  struct CodeCase {
    const char* what;
    std::vector<Instr> code;
    uint32_t start;
    uint32_t most;      // when sound
    const char* error;  // else
  };
  // Worked example for "paths meet": const (depth 1), then and -> 4 carries 1 value to 4. The
  // fall-through drops to 0, and two consts arrive at 4 holding 2, so the check reports 1 and 2,
  // coming from 3. In the first row the jump reaches the end holding 1, and the fall-through ends
  // at fail, so most is 1.
  const std::vector<CodeCase> cases = {
      {"or 1 (nil): the decided value reaches the end",
       {op(Op::kConst), op(Op::kAndOr, 13), op(Op::kFail)},
       10,
       1,
       ""},
      {"four of them side by side, then a call of four",
       {op(Op::kConst), op(Op::kAndOr, 3), op(Op::kFail), op(Op::kConst), op(Op::kAndOr, 6),
        op(Op::kFail), op(Op::kConst), op(Op::kAndOr, 9), op(Op::kFail), op(Op::kConst),
        op(Op::kAndOr, 12), op(Op::kFail), call(4)},
       0,
       4,
       ""},
      {"a piped and/or leaves one value on both paths",
       {op(Op::kDot), op(Op::kConst), op(Op::kAndOr, 5, kPiped), op(Op::kConst),
        op(Op::kAndOr, 5, kPiped)},
       0,
       2,
       ""},
      {"code after a failure that nothing jumps to is not counted",
       {op(Op::kFail), op(Op::kConst), op(Op::kConst), call(2)},
       0,
       0,
       ""},
      {"a call takes more than the stack has",
       {op(Op::kConst), call(2)},
       0,
       0,
       "instruction 1 takes 2 values of 1"},
      {"paths meet with different depths",
       {op(Op::kConst), op(Op::kAndOr, 4), op(Op::kConst), op(Op::kConst)},
       0,
       0,
       "paths meet at 4 with 1 and 2 values (from 3)"},
      {"a jump backwards",
       {op(Op::kConst), op(Op::kAndOr, 0), op(Op::kConst)},
       0,
       0,
       "instruction 1 jumps to 0"},
      {"a jump past the end",
       {op(Op::kConst), op(Op::kAndOr, 9), op(Op::kConst)},
       0,
       0,
       "instruction 1 jumps to 9"},
      {"an end without a value", {}, 0, 0, "the end is reached with no value"},
  };
  // The rows run in order, each labelled by its description.
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // CheckCode needs only the instructions and the starting number, without any parsed template.
    const CodeCheck got = CheckCode(c.code, c.start);
    EXPECT_EQ(got.error, c.error);
    // most is compared only for sound code, so the 0 in a failing row is never checked.
    if (got.error.empty()) {
      EXPECT_EQ(got.most, c.most);
    }
  }
}

// The dash is a trim marker only when white space separates it from the rest of the action:
// "{{-3}}" is the number -3 and trims nothing. "{{3-}}" fails as a number because "-}}" lacks the
// space before it. A lone "-" between markers is read as a number, while two spaces leave an empty
// command.
TEST(TmplParse, TrimMarkers) {
  runTable({
      {"a \t\r\n{{- 1}}", "t: \"a\"{{const 1}}"},
      {"{{1 -}} \t\r\n b", "t: {{const 1}}\"b\""},
      {"a {{- 1 -}} b", "t: \"a\"{{const 1}}\"b\""},
      {"a {{-3}} b", "t: \"a \"{{const -3}}\" b\""},
      {"a {{- 3}}", "t: \"a\"{{const 3}}"},
      {"a {{-\n3}}", "t: \"a\"{{const 3}}"},
      {"{{3 -}}", "t: {{const 3}}"},
      {"{{3-}}", "ERR template: t:1: bad number syntax: \"3-\""},
      {"  {{- 1 -}}  ", "t: {{const 1}}"},
      {"a\u00a0{{- 1}}", "t: \"a\\u00a0\"{{const 1}}"},  // only ASCII white space is trimmed
      {"{{- -}}", "ERR template: t:1: illegal number syntax: \"-\""},
      {"{{-  -}}", "ERR template: t:1: missing value for command"},
  });
}

TEST(TmplParse, Comments) {
  runTable({
      {"{{/* c */}}", "t: "},
      {"a{{/* multi\nline */}}b", "t: \"a\"\"b\""},
      {"a {{- /* c */ -}} b", "t: \"a\"\"b\""},
      {"a {{- /* c */}} b", "t: \"a\"\" b\""},
      {"{{/* a */ /* b */}}", "ERR template: t:1: comment ends before closing delimiter"},
      {"{{/* {{ }} */}}x", "t: \"x\""},
      {"{{ /* c */ }}", "ERR template: t:1: unexpected \"/\" in command"},
      {"{{/* c */ }}", "ERR template: t:1: comment ends before closing delimiter"},
      {"{{/* c */-}}", "ERR template: t:1: comment ends before closing delimiter"},
      {"{{-/* c */}}", "ERR template: t:1: illegal number syntax: \"-\""},
      {"{{/* c", "ERR template: t:1: unclosed comment"},
      {"x\n{{/*\n}}", "ERR template: t:2: unclosed comment"},
      {"{{/*\n\n*/}}{{nofn}}", "ERR template: t:3: function \"nofn\" not defined"},
  });
}

// "else if" and "else with" become a nested if or with inside the else branch, each with its own
// end in the dump. A chain must keep its kind, so "with" after an if and "if" after a range are
// rejected. define and block add a separate named template; block also leaves a template call in
// place.
TEST(TmplParse, Controls) {
  runTable({
      {"{{if .a}}x{{end}}", "t: {{if dotkey a}}\"x\"{{end}}"},
      {"{{if .a}}x{{else}}y{{end}}", "t: {{if dotkey a}}\"x\"{{else}}\"y\"{{end}}"},
      {"{{if .a}}x{{else if .b}}y{{else if .c}}z{{else}}w{{end}}",
       "t: {{if dotkey a}}\"x\"{{else}}{{if dotkey b}}\"y\"{{else}}{{if dotkey c}}\"z\"{{else}}"
       "\"w\"{{end}}{{end}}{{end}}"},
      {"{{with .a}}x{{else with .b}}y{{end}}",
       "t: {{with dotkey a}}\"x\"{{else}}{{with dotkey b}}\"y\"{{end}}{{end}}"},
      {"{{range .a}}x{{else}}y{{end}}", "t: {{range dotkey a}}\"x\"{{else}}\"y\"{{end}}"},
      {"{{range $i, $e := .}}{{$i}}{{$e}}{{end}}",
       "t: {{range dot; declare $i; declare $e}}{{var $i}}{{var $e}}{{end}}"},
      {"{{$i := 0}}{{$e := 0}}{{range $i, $e = .}}{{end}}",
       "t: {{const 0; declare $i}}{{const 0; declare $e}}{{range dot; assign $i; assign "
       "$e}}{{end}}"},
      {"{{range .}}{{if 1}}{{break}}{{end}}{{continue}}{{end}}",
       "t: {{range dot}}{{if const 1}}{{break}}{{end}}{{continue}}{{end}}"},
      {"{{define \"a\"}}x{{end}}{{template \"a\"}}{{template `a` .b}}",
       "a: \"x\"; t: {{template \"a\"}}{{template \"a\" dotkey b}}"},
      {"{{block \"b\" .}}in{{end}}after", "b: \"in\"; t: {{template \"b\" dot}}\"after\""},
      {"{{if 1}}{{else with 2}}{{end}}", "ERR template: t:1: unexpected <with> in input"},
      {"{{range 1}}{{else if 2}}{{end}}", "ERR template: t:1: unexpected <if> in input"},
      {"{{if 1}}{{define \"a\"}}{{end}}{{end}}",
       "ERR template: t:1: unexpected <define> in command"},
  });
}

// A main text holding only white space and definitions lets "define \"t\"" supply the main body.
// In the "x{{define \"t\"}}y{{end}}\n\n" row, the clash with the non-empty main text is reported
// at t:3, the end of the input after two newlines. The "a" duplicate is reported at the line of
// its own end.
TEST(TmplParse, Definitions) {
  runTable({
      // An empty body never replaces a definition; the main text counts as one.
      {"{{define \"a\"}}x{{end}}{{define \"a\"}} {{/* */}} {{end}}", "a: \"x\"; t: "},
      {"{{define \"a\"}} {{end}}{{define \"a\"}}y{{end}}", "a: \"y\"; t: "},
      {" {{define \"t\"}}x{{end}}\n", "t: \"x\""},
      {"{{define \"t\"}} {{end}}x", "t: \"x\""},
      {"{{define \"\"}}e{{end}}", ": \"e\"; t: "},
      {"{{define \"a\"}}x{{end}}\n{{define \"a\"}}y\n{{end}}",
       "ERR template: t:3: template: multiple definition of template \"a\""},
      {"x{{define \"t\"}}y{{end}}\n\n",
       "ERR template: t:3: template: multiple definition of template \"t\""},
      {"{{define \"b\"}}x{{end}}{{block \"b\" .}}y{{end}}",
       "ERR template: t:1: template: multiple definition of template \"b\""},
      {"{{define \"a\"}}{{else}}{{end}}",
       "ERR template: t:1: unexpected {{else}} in define clause"},
      {"{{block \"a\" .}}\n{{else}}{{end}}",
       "ERR template: t:1: unexpected {{else}} in block clause"},
      {"{{define \"a\"}}", "ERR template: t:1: unexpected EOF"},
      {"{{define \"a\"}}\n{{nofn}}{{end}}", "ERR template: t:2: function \"nofn\" not defined"},
  });
}

// A variable declared in an if's pipeline is still visible in its else branch, and after end it is
// gone. Bodies of define and block see none of the outer variables. A declaration inside
// parentheses stays visible in later actions. An undefined use is reported on the line where the
// action ends, as in "{{$u\n}}" giving t:2.
TEST(TmplParse, Variables) {
  runTable({
      {"{{$x := 1}}{{$x}}{{$x = 2}}", "t: {{const 1; declare $x}}{{var $x}}{{const 2; assign $x}}"},
      {"{{$y = 2}}", "t: {{const 2; assign $y}}"},  // assignment targets are checked when run
      {"{{if $x := 1}}{{else}}{{$x}}{{end}}",
       "t: {{if const 1; declare $x}}{{else}}{{var $x}}{{end}}"},
      {"{{if 1}}{{$y := 1}}{{else}}{{$y}}{{end}}",
       "t: {{if const 1}}{{const 1; declare $y}}{{else}}{{var $y}}{{end}}"},
      {"{{if 1}}{{$x := 1}}{{end}}{{$x}}", "ERR template: t:1: undefined variable \"$x\""},
      {"{{$x := 1}}{{define \"a\"}}{{$x}}{{end}}", "ERR template: t:1: undefined variable \"$x\""},
      {"{{$x := 1}}{{block \"b\" .}}{{$x}}{{end}}", "ERR template: t:1: undefined variable \"$x\""},
      {"{{with $x := 1}}{{end}}{{$x}}", "ERR template: t:1: undefined variable \"$x\""},
      {"{{$x := 1}}{{with $x.y := 3}}{{$x 23}}{{end}}",
       "ERR template: t:1: unexpected \":=\" in operand"},
      {"{{($x := 1)}}{{$x}}", "t: {{const 1; declare $x}}{{var $x}}"},
      {"{{$ := 1}}", "t: {{const 1; declare $}}"},
      {"{{range $k}}{{end}}", "ERR template: t:1: undefined variable \"$k\""},
      {"{{range $k, $v}}{{end}}", "ERR template: t:1: undefined variable \"$v\""},
      {"{{$u\n}}", "ERR template: t:2: undefined variable \"$u\""},
  });
}

// One row per message, with its quoting and line.
TEST(TmplParse, Errors) {
  // When an action spans lines, the message gives the line where the error is found and adds "in
  // action started at" with the opening line. Long token texts are cut and followed by "...".
  // Number errors name the literal exactly as written.
  runTable({
      {"{{.a", "ERR template: t:1: unclosed action"},
      {"a\n{{.a\n\n", "ERR template: t:4: unclosed action started at t:2"},
      {"line1\n{{define `x`}}line2\n{{", "ERR template: t:3: unclosed action"},
      {"{{(1}}", "ERR template: t:1: unclosed left paren"},
      {"{{(1\n}}", "ERR template: t:2: unclosed left paren in action started at t:1"},
      {"{{1)}}", "ERR template: t:1: unexpected right paren"},
      {"{{:}}", "ERR template: t:1: expected :="},
      {"{{\"abc}}", "ERR template: t:1: unterminated quoted string"},
      {"{{.a\n\"abc\n}}", "ERR template: t:2: unterminated quoted string in action started at t:1"},
      {"{{`abc}}", "ERR template: t:1: unterminated raw quoted string"},
      {"{{'a}}", "ERR template: t:1: unterminated character constant"},
      {"{{3x}}", "ERR template: t:1: bad number syntax: \"3x\""},
      {"{{1+2}}", "ERR template: t:1: bad number syntax: \"1+2\""},
      {"{{.a#}}", "ERR template: t:1: bad character U+0023 '#'"},
      {"{{$x\x01}}", "ERR template: t:1: bad character U+0001"},
      {"{{a-b}}", "ERR template: t:1: bad character U+002D '-'"},
      {"{{\x01}}", "ERR template: t:1: unrecognized character in action: U+0001"},
      {"{{\u20ac}}", "ERR template: t:1: unrecognized character in action: U+20AC '\u20ac'"},
      {"{{\f}}", "ERR template: t:1: unrecognized character in action: U+000C"},
      {"{{if .a}}x", "ERR template: t:1: unexpected EOF"},
      {"{{range .}}\n\n", "ERR template: t:3: unexpected EOF"},
      {"{{end}}", "ERR template: t:1: unexpected {{end}}"},
      {"{{else}}", "ERR template: t:1: unexpected {{else}}"},
      {"{{else if 1}}", "ERR template: t:1: unexpected {{else}}"},
      {"{{|}}", "ERR template: t:1: unexpected \"|\" in command"},
      {"{{.a = 1}}", "ERR template: t:1: unexpected \"=\" in operand"},
      {"{{len(.a)}}", "ERR template: t:1: unexpected \"(\" in operand"},
      {"{{if |}}{{end}}", "ERR template: t:1: unexpected \"|\" in if"},
      {"{{range ,}}{{end}}", "ERR template: t:1: unexpected \",\" in range"},
      {"{{with @}}{{end}}", "ERR template: t:1: unexpected \"@\" in with"},
      {"{{if 1}}{{end x}}", "ERR template: t:1: unexpected \"x\" in end"},
      {"{{if 1}}{{else 1}}{{end}}", "ERR template: t:1: unexpected \"1\" in else"},
      {"{{range .}}{{break 1}}{{end}}", "ERR template: t:1: unexpected \"1\" in {{break}}"},
      {"{{range .}}{{continue .}}{{end}}", "ERR template: t:1: unexpected <.> in {{continue}}"},
      {"{{define x}}", "ERR template: t:1: unexpected \"x\" in define clause"},
      {"{{define \"a\" \"abcdefghijkl\"}}",
       "ERR template: t:1: unexpected \"\\\"abcdefghi\"... in define clause"},
      {"{{define \"a\" \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9}}",
       "ERR template: t:1: unexpected \"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\"... in define "
       "clause"},
      {"{{block nil .}}", "ERR template: t:1: unexpected <nil> in block clause"},
      {"{{template end}}", "ERR template: t:1: unexpected <end> in template clause"},
      {"{{template \"a\" |}}", "ERR template: t:1: unexpected \"|\" in template clause"},
      {"{{(|)}}", "ERR template: t:1: unexpected \"|\" in parenthesized pipeline"},
      {"{{if 1}}{{else}}{{else}}{{end}}", "ERR template: t:1: expected end; found {{else}}"},
      {"{{}}", "ERR template: t:1: missing value for command"},
      {"{{if}}{{end}}", "ERR template: t:1: missing value for if"},
      {"{{range}}{{end}}", "ERR template: t:1: missing value for range"},
      {"{{range $k, $v := }}{{end}}", "ERR template: t:1: missing value for range"},
      {"{{block \"a\"}}{{end}}", "ERR template: t:1: missing value for block clause"},
      {"{{ ( ) }}", "ERR template: t:1: missing value for parenthesized pipeline"},
      {"{{\"a\" | \"b\"}}", "ERR template: t:1: non executable command in pipeline stage 2"},
      {"{{.a | add 1 | nil}}", "ERR template: t:1: non executable command in pipeline stage 3"},
      {"{{.a | . | nofn}}", "ERR template: t:1: function \"nofn\" not defined"},
      {"{{nofn}}", "ERR template: t:1: function \"nofn\" not defined"},
      {"{{if false}}{{hasPrefix .a \"x\"}}{{end}}",
       "ERR template: t:1: function \"hasPrefix\" not defined"},
      {"{{$x}}", "ERR template: t:1: undefined variable \"$x\""},
      {"{{break}}", "ERR template: t:1: {{break}} outside {{range}}"},
      {"{{continue}}", "ERR template: t:1: {{continue}} outside {{range}}"},
      {"{{range .}}{{else}}{{break}}{{end}}", "ERR template: t:1: {{break}} outside {{range}}"},
      {"{{range .}}{{block \"b\" .}}{{continue}}{{end}}{{end}}",
       "ERR template: t:1: {{continue}} outside {{range}}"},
      {"{{$a, $b := 1}}", "ERR template: t:1: too many declarations in command"},
      {"{{with $a, $b := 1}}{{end}}", "ERR template: t:1: too many declarations in with"},
      {"{{range $a, $b, $c := .}}{{end}}", "ERR template: t:1: too many declarations in range"},
      {"{{range $a, 1}}{{end}}", "ERR template: t:1: range can only initialize variables"},
      {"{{99999999999999999999}}", "ERR template: t:1: integer overflow: \"99999999999999999999\""},
      {"{{089}}", "ERR template: t:1: integer overflow: \"089\""},
      {"{{1__0}}", "ERR template: t:1: illegal number syntax: \"1__0\""},
      {"{{1e400}}", "ERR template: t:1: illegal number syntax: \"1e400\""},
      {"{{0xFFFFFFFFFFFFFFFFF}}",
       "ERR template: t:1: illegal number syntax: \"0xFFFFFFFFFFFFFFFFF\""},
      {"{{0xi}}", "ERR template: t:1: illegal number syntax: \"0xi\""},
      {"{{'ab'}}", "ERR template: t:1: malformed character constant: 'ab'"},
      {"{{''}}", "ERR template: t:1: invalid syntax"},
      {"{{'\\z'}}", "ERR template: t:1: invalid syntax"},
      {"{{\"\\z\"}}", "ERR template: t:1: invalid syntax"},
      {"{{\"\\'\"}}", "ERR template: t:1: invalid syntax"},
      {"{{\"\\400\"}}", "ERR template: t:1: invalid syntax"},
      {"{{\"\\uD800\"}}", "ERR template: t:1: invalid syntax"},
      {"{{define \"\\z\"}}{{end}}", "ERR template: t:1: invalid syntax"},
      {"{{1x2+3i}}", "ERR template: t:1: bad number syntax: \"1x\""},
      {"{{0o7+1i}}", "ERR template: t:1: syntax error scanning complex number"},
      {"{{1__2+3i}}", "ERR template: t:1: strconv.ParseFloat: parsing \"1__2\": invalid syntax"},
      {"{{\"a\".b}}", "ERR template: t:1: unexpected . after term \"\\\"a\\\"\""},
      {"{{true.any}}", "ERR template: t:1: unexpected . after term \"true\""},
      {"{{nil.a}}", "ERR template: t:1: unexpected . after term \"nil\""},
      {"{{'a'.b}}", "ERR template: t:1: unexpected . after term \"'a'\""},
      {"{{...x}}", "ERR template: t:1: unexpected <.> in operand"},
  });
}

// A digit of any script may continue a name but not start one; after "."
// and "$" any name character may come first.
TEST(TmplParse, IdentifiersStartWithALetterOrUnderscore) {
  // U+0663 and U+FF11 are non-ASCII digits. Wherever a command may start, such a digit gives the
  // same "unrecognized character" message. After a letter or underscore it continues the name, so
  // the error comes only from the function lookup.
  runTable({
      {"{{\u0663}}", "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{ \u0663 }}", "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{print 1 \u0663}}",
       "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{. | \u0663}}", "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{(\u0663)}}", "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{if \u0663}}{{end}}",
       "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{if 1}}{{else if \u0663}}{{end}}",
       "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{template \"a\" \u0663}}",
       "ERR template: t:1: unrecognized character in action: U+0663 '\u0663'"},
      {"{{.a\n\u0663}}",
       "ERR template: t:2: unrecognized character in action: U+0663 '\u0663' in action started at "
       "t:1"},
      {"{{\uff11}}", "ERR template: t:1: unrecognized character in action: U+FF11 '\uff11'"},
      {"{{a\u0663}}", "ERR template: t:1: function \"a\u0663\" not defined"},
      {"{{_\u0663}}", "ERR template: t:1: function \"_\u0663\" not defined"},
      {"{{.\u0663.a\u0663}}", "t: {{dotkey \u0663; key a\u0663}}"},
      {"{{$\u0663 := 1}}{{$\u0663}}", "t: {{const 1; declare $\u0663}}{{var $\u0663}}"},
      {"{{1\u0663}}", "ERR template: t:1: bad number syntax: \"1\u0663\""},
  });
}

// Newlines removed by a trim marker, and those inside a raw string, still count toward the line
// number.
TEST(TmplParse, LinesCountWhereTheErrorIsFound) {
  runTable({
      {"a\nb\n{{nofn}}", "ERR template: t:3: function \"nofn\" not defined"},
      {"{{1 -}}\n\n{{nofn}}", "ERR template: t:3: function \"nofn\" not defined"},
      {"{{`a\nb`}}{{nofn}}", "ERR template: t:2: function \"nofn\" not defined"},
      {"{{if 1}}\n{{else if 1\n", "ERR template: t:3: unclosed action"},
      {"{{define \"a\"\n", "ERR template: t:2: unclosed action"},
      {"{{if 1}}{{else}}\n{{end}}\n{{end}}", "ERR template: t:3: unexpected {{end}}"},
      {"{{\"x\"\n\"y\"\n", "ERR template: t:3: unclosed action started at t:1"},
  });
}

// The error prefix names the set passed to Parse, not the definition "inner" in which the error
// sits.
TEST(TmplParse, SetNameAppearsForErrorsInsideDefinitions) {
  EXPECT_EQ(parse("{{define \"inner\"}}\n{{nofn}}{{end}}", "deny_public_condition"),
            "ERR template: deny_public_condition:2: function \"nofn\" not defined");
}

// The numeric forms a literal holds, and what an untyped use gives (the
// constant its code pushes, or the failure it runs into).
std::string describe(std::string_view text) {
  // Parses the literal as a whole action, so a lexer or parser error is returned before any
  // conversion is tried.
  auto r = Parse("t", "{{" + std::string(text) + "}}", testFuncs());
  if (!r) return "ERR " + r.error().message();
  // The lexer's complex constants: a sum or difference ending in "i".
  bool sum = false;
  for (size_t i = 1; i < text.size(); ++i) {
    sum = sum || ((text[i] == '+' || text[i] == '-') &&
                  std::string_view("eEpP").find(text[i - 1]) == std::string_view::npos);
  }
  // Quoted literals convert as characters, and a signed sum ending in "i" converts as complex.
  // "2i" has no sign, so it goes as kNumber, yet the table still expects it to come out complex.
  const NumberForm form = text.starts_with('\'')       ? NumberForm::kChar
                          : sum && text.ends_with('i') ? NumberForm::kComplex
                                                       : NumberForm::kNumber;
  NumberValue n;
  // ConvertNumber fills n and returns an error text only when the conversion fails.
  if (auto err = ConvertNumber(text, form, &n)) return "ERR " + *err;
  std::string out;
  // The forms are not exclusive: "3" is both int and float, and "2+0i" is int, float and complex.
  if (n.is_int) out += "int=" + std::to_string(n.int_value) + " ";
  if (n.is_float) out += "float ";
  if (n.is_complex) out += "complex ";
  // The literal is the first instruction of the first pipeline of the main template's first node;
  // it is either a const or a fail.
  const Instr& in = (*r)->code((*r)->Main().root[0]->pipe[0])[0];
  // An integer past the int64 range, such as 9223372036854775808, still converts as a float but
  // compiles to a fail.
  if (in.op == Op::kFail) return out + "untyped=overflow";
  const value::Value untyped = in.constant();
  // Integer constants are reported by kind only. Numbers are shown through text::FormatNumber, and
  // any other kind, such as the complex ones, as its text form.
  switch (untyped.kind()) {
    case value::Kind::kInteger:
      return out + "untyped=integer";
    case value::Kind::kNumber:
      return out + "untyped=number " + text::FormatNumber(untyped.AsNumber());
    default:
      return out + "untyped=" + std::string(untyped.AsText());
  }
}

TEST(TmplParse, NumberLiterals) {
  struct NumCase {
    const char* text;
    const char* want;
  };
  // Worked examples: "1_0.2_5e1_0" is 10.25 × 10^10 = 102500000000, an exact integer that is also
  // a float. "0x1.8P1" is 1.5 × 2 = 3. "0x1p-2" is 1/4 = 0.25, which has no int form.
  const NumCase cases[] = {
      {"3", "int=3 float untyped=integer"},
      {"-3", "int=-3 float untyped=integer"},
      {"+3", "int=3 float untyped=integer"},
      {"3.0", "int=3 float untyped=number 3"},
      {"5.", "int=5 float untyped=number 5"},
      {".5", "float untyped=number 0.5"},
      {"1_000", "int=1000 float untyped=integer"},
      {"0x1F", "int=31 float untyped=integer"},
      {"0X_1f", "int=31 float untyped=integer"},
      {"0x1E", "int=30 float untyped=integer"},
      {"-0x1E", "int=-30 float untyped=number -30"},
      {"0o17", "int=15 float untyped=integer"},
      {"017", "int=15 float untyped=integer"},
      {"0b101", "int=5 float untyped=integer"},
      {"1e3", "int=1000 float untyped=number 1000"},
      {"1E-2", "float untyped=number 0.01"},
      {"1_0.2_5e1_0", "int=102500000000 float untyped=number 1.025e+11"},
      {"0x1p-2", "float untyped=number 0.25"},
      {"0x1.8P1", "int=3 float untyped=number 3"},
      {"'a'", "int=97 float untyped=integer"},
      {"'\\n'", "int=10 float untyped=integer"},
      {"'\\x41'", "int=65 float untyped=integer"},
      {"'\\u00e9'", "int=233 float untyped=integer"},
      {"'\u00e9'", "int=233 float untyped=integer"},
      {"'\\''", "int=39 float untyped=integer"},
      {"9223372036854775807", "int=9223372036854775807 float untyped=integer"},
      {"-9223372036854775808", "int=-9223372036854775808 float untyped=integer"},
      {"9223372036854775808", "float untyped=overflow"},
      {"18446744073709551615", "float untyped=overflow"},
      {"2i", "complex untyped=(0+2i)"},
      {"1+2i", "complex untyped=(1+2i)"},
      {"1.5-2e6i", "complex untyped=(1.5-2e+06i)"},
      {"2+0i", "int=2 float complex untyped=(2+0i)"},
      {"0x1p2+1i", "complex untyped=(4+1i)"},
  };
  for (const NumCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(c.text), c.want);
  }
}

TEST(TmplParse, TextLiteralsResolveEscapes) {
  // \x41 and \101 both resolve to "A". A bad raw byte inside double quotes becomes U+FFFD, while a
  // raw string keeps both the byte and the backslash. A raw string drops the \r from \r\n, and a
  // newline inside a double-quoted string is an error.
  runTable({
      {"{{\"a\\tb\\x41\\101\\u00e9\\U0001F600\\\\\\\"\"}}",
       "t: {{const \"a\\tbAA\u00e9\U0001F600\\\\\\\"\"}}"},
      {"{{\"\\a\\b\\f\\n\\r\\v\"}}", "t: {{const \"\\a\\b\\f\\n\\r\\v\"}}"},
      {"{{\"\\xff\"}}", "t: {{const \"\\xff\"}}"},
      {"{{\"\xff\"}}", "t: {{const \"\uFFFD\"}}"},  // a bad byte becomes U+FFFD
      {"{{`a\\n\xff`}}", "t: {{const \"a\\\\n\\xff\"}}"},
      {"{{`a\r\nb`}}", "t: {{const \"a\\nb\"}}"},
      {"{{\"a\nb\"}}", "ERR template: t:1: unterminated quoted string"},
  });
}

// Concatenates s n times; any n of zero or below gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// `open` n times, each followed by a line break, then `inner`, then `close`
// n times: after a leading line break, level k opens on line k + 1.
std::string nest(std::string_view open, int n, std::string_view inner, std::string_view close) {
  // Example: nest("{{if 1}}", 2, "x", "{{end}}") is "{{if 1}}\n{{if 1}}\nx{{end}}{{end}}". The
  // closers get no line breaks, so every error line is set by the openers.
  return repeat(std::string(open) + "\n", n) + std::string(inner) + repeat(close, n);
}

// n nested blocks of distinct names, one a line, then `inner` and the ends.
std::string blocks(int n, std::string_view inner) {
  std::string s;
  // The names b0, b1, … differ because reusing one name with a non-empty body is a
  // multiple-definition error.
  for (int i = 0; i < n; ++i) s += "{{block \"b" + std::to_string(i) + "\" .}}\n";
  return s + std::string(inner) + repeat("{{end}}", n);
}

// n nested parentheses, one a line, around `inner`.
std::string parens(int n, std::string_view inner) {
  return repeat("(\n", n) + std::string(inner) + repeat(")", n);
}

// Holds std::string rather than const char*, because these texts are built at run time.
struct DeepCase {
  std::string text;
  std::string want;  // "ok" or the error text
};

// Too deep to dump: only whether the text parses, or its error.
void runDeep(const std::vector<DeepCase>& cases) {
  for (const DeepCase& c : cases) {
    // The trace shows the first 40 bytes, with newlines replaced so it stays on one line, plus the
    // total size.
    std::string start = c.text.substr(0, 40);
    std::replace(start.begin(), start.end(), '\n', ' ');
    SCOPED_TRACE(start + "... (" + std::to_string(c.text.size()) + " bytes)");
    auto r = Parse("t", c.text, testFuncs());
    // The error message is compared without the "ERR " prefix, because parse() is not used here.
    EXPECT_EQ(r ? "ok" : r.error().message(), c.want);
  }
}

// Blocks nest 100000 deep, whichever they are; an else chain counts once.
TEST(TmplParse, NestingLimit) {
  constexpr int kLimit = 100000;
  std::string mixed;
  for (int i = 0; i < kLimit; ++i) {
    // Cycles if, range and with, to show that the limit counts levels whatever their kind.
    mixed += i % 3 == 0 ? "{{if 1}}" : i % 3 == 1 ? "{{range .}}" : "{{with .}}";
  }
  runDeep({
      {nest("{{if 1}}", kLimit, "x", "{{end}}"), "ok"},
      {nest("{{with $v := 1}}", kLimit, "{{$v}}", "{{else}}{{$v}}{{end}}"), "ok"},
      {nest("{{range .}}", kLimit, "{{break}}{{continue}}", "{{end}}"), "ok"},
      {mixed + "x" + repeat("{{end}}", kLimit), "ok"},
      {blocks(kLimit, "x"), "ok"},
      {"{{define \"d\"}}" + nest("{{if 1}}", kLimit - 1, "x", "{{end}}") + "{{end}}", "ok"},
      {"{{if 0}}" + nest("{{else if 0}}", kLimit, "{{else}}", "") + "{{end}}", "ok"},
      {"{{with 0}}" + nest("{{else with 0}}", kLimit, "", "") + "{{end}}", "ok"},
      {nest("{{if 1}}", kLimit - 1, "{{" + parens(10000, "1") + "}}", "{{end}}"), "ok"},

      {"\n" + nest("{{if 1}}", kLimit + 1, "x", "{{end}}"),
       "template: t:100002: max nesting depth exceeded"},
      {"\n" + nest("{{range $i, $e := .}}", kLimit + 1, "", ""),
       "template: t:100002: max nesting depth exceeded"},
      {"\n" + blocks(kLimit + 1, ""), "template: t:100002: max nesting depth exceeded"},
      {"{{define \"d\"}}\n" + nest("{{with .}}", kLimit, "x", "{{end}}") + "{{end}}",
       "template: t:100001: max nesting depth exceeded"},
  });
}

// Errors at the deepest level keep their texts and lines.
TEST(TmplParse, ErrorsAtTheNestingLimit) {
  constexpr int kLimit = 100000;
  runDeep({
      {"\n" + nest("{{if 1}}", kLimit, "", ""), "template: t:100002: unexpected EOF"},
      {"\n" + nest("{{if 1}}", kLimit, "{{nofn}}", "{{end}}"),
       "template: t:100002: function \"nofn\" not defined"},
      {"\n" + nest("{{if 1}}", kLimit, "{{else}}{{else}}", "{{end}}"),
       "template: t:100002: expected end; found {{else}}"},
      {"\n" + nest("{{if 1}}", kLimit, "{{else if (1\n}}", "{{end}}"),
       "template: t:100003: unclosed left paren"},
      {"\n" + nest("{{if 1}}", kLimit, "{{(1\n}}", "{{end}}"),
       "template: t:100003: unclosed left paren in action started at t:100002"},
      {"\n" + nest("{{with $v := .}}", kLimit, "{{$v}}{{$w}}", "{{end}}"),
       "template: t:100002: undefined variable \"$w\""},
      {"\n" + nest("{{range .}}", kLimit - 1, "{{block \"b\" .}}{{break}}{{end}}", "{{end}}"),
       "template: t:100001: {{break}} outside {{range}}"},
      {"\n" + nest("{{- if 1 -}}", kLimit, "x {{- 3-}}", "{{- end -}}"),
       "template: t:100002: bad number syntax: \"3-\""},
      {"\n" + blocks(kLimit, "{{else}}"),
       "template: t:100001: unexpected {{else}} in block clause"},
      {"\n" + nest("{{if 1}}", kLimit, "{{define \"a\"}}", "{{end}}"),
       "template: t:100002: unexpected <define> in command"},
  });
}

// The tree holds every level; an else chain becomes nested nodes.
TEST(TmplParse, DeepTreesKeepEveryLevel) {
  // Each if's list holds the "\n" text and then the next if. Depth starts at 1 for the root node,
  // and the walk stops at the innermost if, whose only child is "\nx".
  auto r = Parse("t", nest("{{if 1}}", 100000, "x", "{{end}}"), testFuncs());
  ASSERT_TRUE(r);
  const Node* n = (*r)->Main().root[0];
  int depth = 1;
  for (; n->list.size() == 2 && n->list[1]->kind == NodeKind::kIf; n = n->list[1]) ++depth;
  EXPECT_EQ(depth, 100000);
  ASSERT_EQ(n->list.size(), 1u);
  EXPECT_EQ(n->list[0]->text, "\nx");

  auto chain =
      Parse("t", "{{if 0}}" + nest("{{else if 0}}", 100000, "", "") + "{{end}}", testFuncs());
  ASSERT_TRUE(chain);
  int links = 0;
  // Each link sets has_else, and the first node of its else list is the next if in the chain.
  for (n = (*chain)->Main().root[0]; n->has_else; n = n->else_list[0]) ++links;
  EXPECT_EQ(links, 100000);
}

// Parentheses nest 10000 deep within one action, in every pipeline;
// lines count inside them.
TEST(TmplParse, ParenthesisLimit) {
  constexpr int kLimit = 10000;
  runDeep({
      {"{{" + parens(kLimit, "1") + "}}", "ok"},
      {"{{if " + parens(kLimit, "1") + "}}{{end}}", "ok"},
      {"{{if 0}}{{else if " + parens(kLimit, "1") + "}}{{end}}", "ok"},
      {"{{" + parens(kLimit, "$x := 1") + "}}{{$x}}", "ok"},
      {"{{" + parens(kLimit, "1") + " " + parens(kLimit, "1") + "}}", "ok"},
      {"{{" + repeat("(\n", kLimit) + "." + repeat(").a", kLimit) + "}}", "ok"},
      {"{{" + parens(kLimit + 1, "1") + "}}", "template: t:10001: max expression depth exceeded"},
      {"{{range " + parens(kLimit + 1, "1") + "}}{{end}}",
       "template: t:10001: max expression depth exceeded"},
      {"{{with 0}}{{else with " + parens(kLimit + 1, "1") + "}}{{end}}",
       "template: t:10001: max expression depth exceeded"},
      {"{{" + std::string(100000, '('), "template: t:1: max expression depth exceeded"},
      {"{{" + parens(kLimit, "nofn") + "}}", "template: t:10001: function \"nofn\" not defined"},
      {"{{" + parens(kLimit, "1 | \"a\"") + "}}",
       "template: t:10001: non executable command in pipeline stage 2"},
      {"{{" + parens(kLimit, "") + "}}",
       "template: t:10001: missing value for parenthesized pipeline"},
      {"{{" + parens(kLimit, "1") + ")}}",
       "template: t:10001: unexpected right paren in action started at t:1"},
      {"{{" + parens(kLimit, "1").substr(0, 2 * kLimit + 1) + "}}",
       "template: t:10001: unclosed left paren in action started at t:1"},
      {"{{" + parens(kLimit, "$a, $b := 1") + "}}",
       "template: t:10001: too many declarations in parenthesized pipeline"},
  });
}

// The function a command calls, or nullptr when it calls none.
const Function* called(const TemplateSet& set, const Node& n) {
  // Returns the first call in the pipeline's code; and/or compile to jumps, so they yield nullptr.
  for (const Instr& in : set.code(*n.pipe)) {
    if (in.op == Op::kCall) return &set.function(in.call.fn);
  }
  return nullptr;
}

TEST(TmplParse, ResolvesFunctionsAgainstTheTableFirst) {
  // The pointers are compared, so the set must hand back the table's own entry, not an equal one.
  const Function* add = testFuncs().Find("add");
  auto r = Parse("t", "{{add 1 2}}{{and 1 2}}", testFuncs());
  ASSERT_TRUE(r);
  const NodeList& root = (*r)->Main().root;
  EXPECT_EQ(called(**r, *root[0]), add);
  // The built-in and is no call: its arguments decide by themselves.
  EXPECT_EQ(called(**r, *root[1]), nullptr);
  // "and -> 3" jumps to the end of this three-instruction code, past "const 2".
  EXPECT_EQ(DumpCode(**r, *root[1]->pipe), "const 1; and -> 3; const 2");

  // A table that defines "and" itself replaces the built-in.
  FuncTable own({{"and", {K::kBool}, true, false, nullptr}});
  // Parsing with this table turns "and" into a call, where it would otherwise compile to jumps.
  auto r2 = Parse("t", "{{and 1 2}}", own);
  ASSERT_TRUE(r2);
  EXPECT_EQ(called(**r2, *(*r2)->Main().root[0]), own.Find("and"));
}

TEST(TmplParse, BreakAndContinueAreNamesWhenTheTableDefinesThem) {
  // With "break" in the table, "{{break}}" outside any range is a plain action calling it with no
  // arguments, not a control node.
  FuncTable own({{"break", {}, false, false, nullptr}});
  auto r = Parse("t", "{{break}}", own);
  ASSERT_TRUE(r);
  EXPECT_EQ(Dump(**r), "t: {{call break 0}}");
  EXPECT_EQ((*r)->Main().root[0]->kind, NodeKind::kAction);
}

}  // namespace
}  // namespace planwarden::tmpl

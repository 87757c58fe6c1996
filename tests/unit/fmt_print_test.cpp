/*
 * Tests the fmt printers over values built in an arena: spacing in Print and Println, the HTML, JS
 * and URL-query escapers, Debug and TypeName output, and whether each Append function keeps to a
 * byte limit. The FmtPrint fixture owns the arena, and its one-letter helpers build integers,
 * texts and lists for the cases. The appenders helper wraps every Append function in one
 * signature, so a single loop can probe the limits of all of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "fmt/fmt.h"
#include "value/arena.h"

namespace planwarden::fmt {
namespace {

using value::Value;

class FmtPrint : public ::testing::Test {
 protected:
  Value I(int64_t i) { return arena_.Integer(i); }
  Value S(std::string_view s) { return arena_.Text(s); }
  Value L(std::vector<Value> items) { return arena_.List(items); }
  value::Arena arena_;
};

// A space goes only between two neighbouring non-text arguments, so "a",1,2,"b",3 prints "a1 2b3";
// Println spaces every pair and adds a newline, which is all it writes for no arguments.
TEST_F(FmtPrint, PrintSpacesOnlyBetweenNonTexts) {
  struct Case {
    std::vector<Value> args;
    std::string print, println;
  } cases[] = {
      {{}, "", "\n"},
      {{S("a"), S("b")}, "ab", "a b\n"},
      {{I(1), I(2)}, "1 2", "1 2\n"},
      {{S("a"), I(1), I(2), S("b"), I(3)}, "a1 2b3", "a 1 2 b 3\n"},
      {{Value::Nothing(), Value::Nothing()}, "<nil> <nil>", "<nil> <nil>\n"},
      {{Value::Number(1e6), L({S("x"), I(2)}), Value::NoValue()},
       "1e+06 [x 2] <no value>",
       "1e+06 [x 2] <no value>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Print(c.args), c.print);
    EXPECT_EQ(Println(c.args), c.println);
  }
}

TEST_F(FmtPrint, Escapers) {
  struct Case {
    std::vector<Value> args;
    std::string html, js, query;
  } cases[] = {
      {{S(std::string_view("<a href=\"x\">'&'</a>\0", 20))},
       "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;\xEF\xBF\xBD",
       "\\u003Ca href\\u003D\\\"x\\\"\\u003E\\'\\u0026\\'\\u003C/a\\u003E\\u0000",
       "%3Ca+href%3D%22x%22%3E%27%26%27%3C%2Fa%3E%00"},
      {{S("a\\b\n\x01\x7F\xC3\xA9\xE2\x80\xA8\xFF~-_.")},
       "a\\b\n\x01\x7F\xC3\xA9\xE2\x80\xA8\xFF~-_.",
       "a\\\\b\\u000A\\u0001\x7F\xC3\xA9\\u2028\xFF~-_.",
       "a%5Cb%0A%01%7F%C3%A9%E2%80%A8%FF~-_."},
      {{I(1), I(2)}, "1 2", "1 2", "1+2"},
      {{S("a"), S("<")}, "a&lt;", "a\\u003C", "a%3C"},
      {{L({S("a b")})}, "[a b]", "[a b]", "%5Ba+b%5D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTML(c.args), c.html);
    EXPECT_EQ(JS(c.args), c.js);
    EXPECT_EQ(URLQuery(c.args), c.query);
  }
}

// Object keys print sorted, so "b", given first, prints after "a"; Nothing and NoValue are both
// <nil>, and a nil list prints "(nil)" where a list of items prints braces.
TEST_F(FmtPrint, DebugAndTypeNames) {
  std::vector<value::Member> m = {{S("b"), I(1)}, {S("a"), S("x")}};
  std::vector<Value> texts = {S("a"), S("b\"")};
  struct Case {
    Value v;
    std::string debug, type;
  } cases[] = {
      {Value::Nothing(), "<nil>", "<nil>"},
      {Value::NoValue(), "<nil>", "<nil>"},
      {S("a\"\\\n\t"), "\"a\\\"\\\\\\n\\t\"", "string"},
      {Value::Number(3), "3", "float64"},
      {Value::Number(1000000), "1e+06", "float64"},
      {I(-12), "-12", "int"},
      {Value::Bool(false), "false", "bool"},
      {L({I(1), Value::Nothing(), S("x")}), "[]interface {}{1, interface {}(nil), \"x\"}",
       "[]interface {}"},
      {arena_.Object(m), "map[string]interface {}{\"a\":\"x\", \"b\":1}",
       "map[string]interface {}"},
      {arena_.TextList(texts), "[]string{\"a\", \"b\\\"\"}", "[]string"},
      {Value::NilList(), "[]interface {}(nil)", "[]interface {}"},
      {Value::NilTextList(), "[]string(nil)", "[]string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Debug(c.v), c.debug);
    EXPECT_EQ(TypeName(c.v), c.type);
  }
}

// Each appender, over the given arguments (debug over the first).
struct Appender {
  const char* name;
  // Returns false when the output would pass the given limit of added bytes.
  std::function<bool(std::string&, size_t)> append;
};
// The lambdas hold args by reference, so args must outlive the returned vector; debug reads
// args[0], so args must not be empty.
std::vector<Appender> appenders(const std::vector<Value>& args, std::string_view format) {
  return {
      {"print", [&](std::string& o, size_t n) { return AppendPrint(o, args, n); }},
      {"println", [&](std::string& o, size_t n) { return AppendPrintln(o, args, n); }},
      {"debug", [&](std::string& o, size_t n) { return AppendDebug(o, args[0], n); }},
      {"printf",
       [&, format](std::string& o, size_t n) { return AppendPrintf(o, format, args, n); }},
      {"html", [&](std::string& o, size_t n) { return AppendHTML(o, args, n); }},
      {"js", [&](std::string& o, size_t n) { return AppendJS(o, args, n); }},
      {"urlquery", [&](std::string& o, size_t n) { return AppendURLQuery(o, args, n); }},
  };
}

// Every appender writes at most `limit` more bytes: a limit of exactly the
// full size fits, every smaller one fails without passing it, and what `out`
// held before is kept.
TEST_F(FmtPrint, AppendersStopAtTheirLimit) {
  const std::vector<Value> args = {L({I(1), S("c d"), Value::Nothing()}), S("<a> \"b\""), I(-2)};
  const std::vector<Value> text = {args[1]};
  // The printf format covers plain, width and quoted verbs; the one-text set is added so each
  // escaper also sees a lone text.
  std::vector<Appender> cases = appenders(args, "%v|%5d|%q");
  for (Appender& a : appenders(text, "%q")) cases.push_back(std::move(a));
  for (const Appender& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full = "pre";
    ASSERT_TRUE(c.append(full, SIZE_MAX));
    // size counts only the bytes added after the three-byte "pre", found with no limit.
    const size_t size = full.size() - 3;
    std::string out = "pre";
    EXPECT_TRUE(c.append(out, size));
    EXPECT_EQ(out, full);
    for (size_t limit = 0; limit < size; ++limit) {
      out = "pre";
      EXPECT_FALSE(c.append(out, limit)) << limit;
      EXPECT_LE(out.size(), 3 + limit);
      EXPECT_EQ(out.substr(0, 3), "pre");
    }
  }
  // A list holding itself twice, 30 times over: a few hundred bytes whose
  // printed forms run to gigabytes.
  Value dag = S("xyz");
  // Each round wraps the last value twice, so after 30 rounds the printed form holds 2^30 copies
  // of "xyz", over three gigabytes, and an appender must stop at the limit rather than build it.
  for (int i = 0; i < 30; ++i) dag = L({dag, dag});
  const std::vector<Value> dags = {dag};
  for (const Appender& c : appenders(dags, "%x")) {
    SCOPED_TRACE(c.name);
    std::string out;
    // The limit is 1,048,576 bytes; every appender must report failure and write no more than
    // that.
    EXPECT_FALSE(c.append(out, 1 << 20));
    EXPECT_LE(out.size(), 1u << 20);
  }
}

}  // namespace
}  // namespace planwarden::fmt

// The JSON reader's decoding rules, as tables of JSON text and the printed
// form of the result (or the error code). Every case is also read through
// windows of a few bytes, so that each token is cut at every place, and with
// a second thread taking over at each split point: each reading must build
// the same tree, or fail with the same error. The same holds for each case
// laid out with indentation, which must read as the case itself does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parser/json.h"
#include "parser/json_input.h"
#include "parser/json_split.h"
#include "parser_indent.h"
#include "types/app_error.h"
#include "value/print.h"

namespace planwarden::parser {
namespace {

// One table row: a label that SCOPED_TRACE names on failure, the JSON text handed to outcome, and
// the printed form or error code that checkAll expects back.
struct Case {
  const char* name;
  std::string json;
  std::string want;  // the printed form, or "error CODE"
};

// Kinds, text bytes and number bits, which the printed form leaves out;
// on a stack of its own, for documents 10000 deep.
std::string dump(value::Value root) {
  // Each number is written as "n" plus its %a form plus ";", each text as "s", its byte length,
  // ":" and its bytes, so "ab" gives "s2:ab". With the length in front, a text holding quotes,
  // brackets or zero bytes cannot run into the next entry.
  std::string out;
  // Each entry is an open list or object and the index of its next child, so the walk goes depth
  // first without recursion.
  std::vector<std::pair<value::Value, size_t>> stack;
  auto open = [&](value::Value v) {
    // The %a form of a double, sign and exponent included, stays well under 32 bytes: the longest
    // is about 25.
    char buf[32];
    switch (v.kind()) {
      case value::Kind::kNumber:
        // %a writes the exact binary value in hexadecimal, for example 1.5 as 0x1.8p+0. Two
        // numbers that Printed shows alike but that differ in their last bits therefore still
        // differ here.
        std::snprintf(buf, sizeof buf, "n%a;", v.AsNumber());
        out += buf;
        return;
      case value::Kind::kText:
        out += 's';
        out += std::to_string(v.AsText().size());
        out += ':';
        out += v.AsText();
        return;
      case value::Kind::kList:
        out += '[';
        // The container is pushed with index 0, and its closing bracket is written only once the
        // loop finds that index equal to its child count.
        stack.push_back({v, 0});
        return;
      case value::Kind::kObject:
        out += '{';
        stack.push_back({v, 0});
        return;
      // Booleans and null have no hidden detail, so their printed form is enough.
      default:
        out += value::Printed(v);
    }
  };
  open(root);
  while (!stack.empty()) {
    // The entry is copied out because open below may push onto the stack, which can move its
    // elements.
    auto [v, i] = stack.back();
    const bool object = v.kind() == value::Kind::kObject;
    // Once every child has been opened, the container is closed and its entry popped. An empty
    // container closes on its first visit.
    if (i == (object ? v.Members().size() : v.Items().size())) {
      out += object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    // The index is bumped before the child is opened: open may push the child, and stack.back()
    // would then no longer be this container.
    ++stack.back().second;
    if (object) {
      // The key goes through open as well, so it is written with its length prefix like any other
      // text.
      open(v.Members()[i].key);
      open(v.Members()[i].value);
    } else {
      open(v.Items()[i]);
    }
  }
  return out;
}

// The printed or exact form of the tree, or the error's code; the exact
// form of an error holds its cause too.
std::string result(const types::Result<DocumentPtr>& doc, bool exact) {
  // On failure, the error must be an AppError. Its code always appears, while its cause is added
  // only in exact mode, so the compact form matches the "error CODE" strings in the tables.
  if (!doc) {
    const auto* e = types::errorAs<types::AppError>(doc.error());
    if (e == nullptr) return "error (not an AppError)";
    return "error " + e->Code + (exact && e->Cause ? ": " + e->Cause.message() : "");
  }
  // On success, exact mode gives dump's kind-and-bits form, and plain mode gives the Printed form
  // used in the tables.
  return exact ? dump((*doc)->Root()) : value::Printed((*doc)->Root());
}

// The other readings of json, each checked against the plain one, errors
// and their causes included.
void checkReadings(std::string_view json) {
  // The baseline is a whole-buffer parse in exact form. Every other reading must match it byte for
  // byte, error causes included.
  const std::string plain = result(ParseJSONBytes(json), true);
  // Builds one reading from a MemorySource over json, with the given window size and piece size,
  // and with an optional split offset where a second thread takes over.
  auto read = [&](size_t window, size_t piece, std::optional<uint64_t> split) {
    MemorySource source(json, piece);
    ReadOptions options;
    options.window_bytes = window;
    options.split_target = split;
    return ParseJSONFrom(source, options);
  };
  // Texts over 64 KiB are read only through the 4099-byte window. This skips the byte-sized
  // windows, which would each cut the whole text into thousands of pieces.
  const bool small = json.size() <= 64 * 1024;
  // Windows of 1 to 13 bytes cut each token at every offset. Window 1 hands the reader a single
  // byte at a time.
  for (size_t window : {1, 2, 3, 5, 8, 13, 4099}) {
    if (!small && window < 4099) continue;
    EXPECT_EQ(result(read(window, 0, std::nullopt), true), plain) << "window " << window;
  }
  // Here the window is large, but the source hands over only 3 bytes per read, so cuts come from
  // the source and not from the window.
  EXPECT_EQ(result(read(1 << 20, 3, std::nullopt), true), plain) << "read 3 bytes at a time";
  for (size_t window : {1, 13, 4099}) {
    if (!small && window < 4099) continue;
    // A source that cannot seek must give the same result as the seekable one.
    MemorySource stream(json, 3, /*seekable=*/false);
    ReadOptions options;
    options.window_bytes = window;
    EXPECT_EQ(result(ParseJSONFrom(stream, options), true), plain) << "stream, window " << window;
  }
  // Every split point (a comma, white space or none, a quote and a byte no
  // closing quote is followed by), or some 40 spread over a long text. Where
  // the document is accepted, the second thread's part is always taken over.
  std::vector<uint64_t> splits;
  // A comma qualifies when, after any white space, it is followed by a quote and then by a byte
  // that cannot come right after an opening quote of a key or text. In [1,"ab"] the comma at 2
  // qualifies, because 'a' follows the quote. In [1,""] it does not.
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] != ',') continue;
    const size_t q = json.find_first_not_of(" \t\r\n", i + 1);
    if (q + 1 < json.size() && json[q] == '"' &&
        std::string_view(":,}] \t\r\n\"\0", 10).find(json[q + 1]) == std::string_view::npos) {
      splits.push_back(i);
    }
  }
  // At most about 40 split points are tried. For example, 100 candidates give a step of 3, which
  // tries 34 of them, while 39 or fewer candidates are all tried.
  const size_t step = splits.size() / 40 + 1;
  for (size_t k = 0; k < splits.size(); k += step) {
    // A 7-byte window keeps the small texts cut into many pieces while the split is in force.
    types::Result<DocumentPtr> doc = read(small ? 7 : 4099, 0, splits[k]);
    EXPECT_EQ(result(doc, true), plain) << "split at " << splits[k];
    if (doc) {
      // On success, the document must also report that two threads decoded it, so a split that
      // quietly fell back to one thread fails.
      EXPECT_TRUE((*doc)->DecodedOnTwoThreads()) << "split at " << splits[k];
    }
  }
}

// Runs every reading of the text and of its indented form, then returns the plain printed result
// that the table compares.
std::string outcome(std::string_view json) {
  checkReadings(json);
  const std::string indented = IndentJson(json);
  checkReadings(indented);
  // The same tree, or the same error at another place.
  auto tree = [](const types::Result<DocumentPtr>& doc) { return result(doc, doc.has_value()); };
  EXPECT_EQ(tree(ParseJSONBytes(indented)), tree(ParseJSONBytes(json))) << "indented";
  return result(ParseJSONBytes(json), false);
}

// Each case runs under its name, so a failure inside checkReadings shows which row caused it.
void checkAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.json), c.want);
  }
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The code for any document that is not well-formed JSON. It is distinct from INPUT_MISSING for
// zero bytes and INPUT_INVALID for a top-level null.
const std::string kParse = "error INPUT_PARSE";

// White space means only space, tab, CR and LF, at the top level and inside containers. Empty
// input gets its own code, while input of only white space is a parse error.
TEST(ParseJSONBytes, DocumentAndWhitespace) {
  checkAll({
      {"empty object", "{}", "map[]"},
      {"empty list", "[]", "[]"},
      {"spaces inside empty containers", "[ \n]{ }", kParse},
      {"empty containers with spaces", "[ {\t} , [ ] ]", "[map[] []]"},
      {"bare number", "42", "42"},
      {"bare text", "\"x y\"", "x y"},
      {"booleans", "[true,false]", "[true false]"},
      {"null inside", "{\"a\":null,\"b\":[null]}", "map[a:<nil> b:[<nil>]]"},
      {"the four white space bytes around", " \t\r\n[1] \t\r\n", "[1]"},
      {"zero bytes", "", "error INPUT_MISSING"},
      {"a single newline", "\n", kParse},
      {"only white space", " \t\r\n", kParse},
      {"null", "null", "error INPUT_INVALID"},
      {"null with white space", " null \n", "error INPUT_INVALID"},
      {"two values", "{} {}", kParse},
      {"trailing garbage", "[1] x", kParse},
      {"trailing comma at top", "1,", kParse},
      {"byte-order mark", "\xEF\xBB\xBF{}", kParse},
      {"form feed is not white space", "\f{}", kParse},
      {"no-break space is not white space", "\xC2\xA0{}", kParse},
      {"zero byte", std::string("\0", 1), kParse},
      {"zero byte after the value", std::string("{}\0", 3), kParse},
      {"zero byte inside a list", std::string("[1,\0]", 5), kParse},
      {"literal cut short", "tru", kParse},
      {"literal with a tail", "truex", kParse},
      {"literal in capitals", "True", kParse},
      {"nul", "[nul]", kParse},
  });
}

// Separators and closers must match the open container exactly. Any stray, missing or extra comma,
// colon or bracket is a parse error.
TEST(ParseJSONBytes, Structure) {
  checkAll({
      {"nested", "{\"x\":[1,{\"y\":[]},\"s\"],\"e\":{}}", "map[e:map[] x:[1 map[y:[]] s]]"},
      {"list keeps order", "[3,1,2]", "[3 1 2]"},
      {"trailing comma in list", "[1,]", kParse},
      {"leading comma", "[,1]", kParse},
      {"missing comma", "[1 2]", kParse},
      {"missing colon", "{\"a\" 1}", kParse},
      {"missing value", "{\"a\":}", kParse},
      {"trailing comma in object", "{\"a\":1,}", kParse},
      {"unquoted key", "{a:1}", kParse},
      {"single quotes", "{'a':1}", kParse},
      {"number as key", "{1:2}", kParse},
      {"mismatched close", "{\"a\":1]", kParse},
      {"mismatched close in list", "[1}", kParse},
      {"unclosed list", "[", kParse},
      {"unclosed object", "{\"a\":1", kParse},
      {"unclosed inner", "[[]", kParse},
      {"close only", "]", kParse},
      {"two values in list without comma", "[\"a\"\"b\"]", kParse},
  });
}

// Overflow past the largest double is an error, while underflow gives zero with its sign kept. In
// the Printed form, 1234567 switches to exponent notation while 123456 does not.
TEST(ParseJSONBytes, Numbers) {
  checkAll({
      {"zero", "0", "0"},
      {"negative zero keeps its sign", "-0", "-0"},
      {"negative zero with fraction", "[-0.0,-0e5]", "[-0 -0]"},
      {"fraction", "1.5", "1.5"},
      {"integral fraction", "3.0", "3"},
      {"exponent", "[1e2,1E+2,1e-2,25e20]", "[100 100 0.01 2.5e+21]"},
      {"plain up to six digits", "123456", "123456"},
      {"exponent from seven digits", "1234567", "1.234567e+06"},
      {"small", "0.00001", "1e-05"},
      {"fifteen digits", "123456789012345", "1.23456789012345e+14"},
      {"beyond 2^53 rounds", "10000000000000001", "1e+16"},
      {"2^53 + 1 rounds to even", "9007199254740993", "9.007199254740992e+15"},
      {"long mantissa rounds correctly",
       "0.1000000000000000055511151231257827021181583404541015625", "0.1"},
      {"hard case near the smallest normal", "2.2250738585072011e-308", "2.225073858507201e-308"},
      {"largest double", "1.7976931348623157e308", "1.7976931348623157e+308"},
      {"just past the largest double", "1.7976931348623159e308", kParse},
      {"out of range", "1e400", kParse},
      {"negative out of range", "[-1e400]", kParse},
      {"huge exponent", "1e999999999999999999999", kParse},
      {"zero with huge exponent", "0e999999999999", "0"},
      {"underflow to zero", "[1e-400,-1e-400]", "[0 -0]"},
      {"smallest subnormal", "[5e-324,4e-324]", "[5e-324 5e-324]"},
      {"leading zero", "01", kParse},
      {"negative leading zero", "-01", kParse},
      {"double zero", "00", kParse},
      {"plus sign", "+1", kParse},
      {"no integer part", ".5", kParse},
      {"no fraction digits", "1.", kParse},
      {"no fraction digits before exponent", "1.e5", kParse},
      {"no exponent digits", "1e", kParse},
      {"exponent sign only", "1e+", kParse},
      {"minus only", "-", kParse},
      {"minus then space", "- 1", kParse},
      {"hexadecimal", "0x10", kParse},
      {"NaN", "NaN", kParse},
      {"infinity", "[Infinity]", kParse},
      {"negative infinity", "-Infinity", kParse},
      {"two points", "1.5.2", kParse},
      {"digit separator", "1_000", kParse},
  });
}

// 3 and 3.0 both read as numbers and compare equal, so the kind carries no separate integer flag.
TEST(ParseJSONBytes, NumbersAreFloats) {
  types::Result<DocumentPtr> doc = ParseJSONBytes("[3, 3.0]");
  ASSERT_TRUE(doc);
  std::span<const value::Value> items = (*doc)->Root().Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind(), value::Kind::kNumber);
  EXPECT_EQ(items[0], items[1]);
}

// A surrogate that is not part of a proper high-low pair becomes U+FFFD (EF BF BD) instead of an
// error. Bad hex digits, unknown escapes and raw control bytes are errors.
TEST(ParseJSONBytes, Escapes) {
  checkAll({
      {"empty", "\"\"", ""},
      {"every short escape", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
      {"unicode escapes", "\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
      {"escaped zero", "\"a\\u0000b\"", std::string("a\0b", 3)},
      {"escaped angle brackets", "\"~\\u003e 2.13 \\u0026\"", "~> 2.13 &"},
      {"surrogate pair", "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"surrogate pair in capitals", "\"\\uD83D\\uDE00!\"", "\xF0\x9F\x98\x80!"},
      {"lone high surrogate", "\"\\ud83d\"", "\xEF\xBF\xBD"},
      {"lone high then text", "\"\\ud83dx\"", "\xEF\xBF\xBDx"},
      {"lone high then escape", "\"\\ud83d\\n\"", "\xEF\xBF\xBD\n"},
      {"high then non-surrogate escape", "\"\\ud83d\\u0041\"",
       "\xEF\xBF\xBD"
       "A"},
      {"lone low surrogate", "\"a\\ude00b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"two lows", "\"\\ude00\\udfff\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"misordered pair", "\"\\ude00\\ud83d\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs then a low", "\"\\ud83d\\ud83d\\ude00\"", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"double-escaped stays literal", "\"\\\\u003c\"", "\\u003c"},
      {"unknown escape", "\"\\x41\"", kParse},
      {"capital U", "\"\\U0041\"", kParse},
      {"escaped single quote", "\"\\'\"", kParse},
      {"short unicode escape", "\"\\u12\"", kParse},
      {"bad hex digit", "\"\\u12G4\"", kParse},
      {"bad second escape of a pair", "\"\\ud83d\\uZZZZ\"", kParse},
      {"backslash at the end", "\"\\\"", kParse},
      {"unterminated", "\"abc", kParse},
      {"raw tab", "\"a\tb\"", kParse},
      {"raw newline", "\"a\nb\"", kParse},
      {"raw unit separator", "\"\x1F\"", kParse},
      {"raw zero byte", std::string("\"a\0b\"", 5), kParse},
      {"DEL is allowed", "\"\x7F\"", "\x7F"},
  });
}

// Each byte that does not start a valid UTF-8 sequence, or that belongs to one cut short, becomes
// its own 3-byte U+FFFD. For example, the cut-short E2 82 gives two replacements. The "room from
// escapes" cases cover a decoded text that has shrunk from escapes, which may or may not leave
// space for the longer replacement where the text is built.
TEST(ParseJSONBytes, InvalidUTF8BecomesReplacementPerByte) {
  const std::string r = "\xEF\xBF\xBD";
  checkAll({
      {"valid multi-byte text", "\"h\xC3\xA9llo \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80\"",
       "h\xC3\xA9llo \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80"},
      {"byte FF", "\"\xFF\"", r},
      {"stray continuation", "\"a\x80z\"", "a" + r + "z"},
      {"truncated sequence", "\"\xE2\x82z\"", r + r + "z"},
      {"truncated at the end", "\"\xF0\x9F\x98\"", r + r + r},
      {"overlong", "\"\xC0\xAF\"", r + r},
      {"overlong three bytes", "\"\xE0\x80\xAF\"", r + r + r},
      {"encoded surrogate", "\"\xED\xA0\x80\"", r + r + r},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", r + r + r + r},
      {"F5 lead byte", "\"\xF5\x80\"", r + r},
      {"in a key", "{\"\xFF\":1}", "map[" + r + ":1]"},
      {"in place after room from escapes", "\"\\n\\n\xFF\"", "\n\n" + r},
      {"too little room from escapes", "\"\\n\xFFz\"", "\n" + r + "z"},
      {"too little room, twice", "\"\\n\xFF\xFFz\"", "\n" + r + r + "z"},
      {"many", std::string("[\"").append(repeat("\xFF", 100)).append("\",\"ok\"]"),
       std::string("[").append(repeat(r, 100)).append(" ok]")},
      {"escapes after a copied part", "\"\xFF\\u00e9\\ud83d\\ude00\\t\xC3\xA9\"",
       r + "\xC3\xA9\xF0\x9F\x98\x80\t\xC3\xA9"},
      {"outside a string", "[\xFF]", kParse},
  });
}

TEST(ParseJSONBytes, LaterDuplicateKeyWins) {
  std::string many = "{";  // 40 keys in descending order, each twice
  for (int i = 39; i >= 0; --i)
    many += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + ",";
  for (int i = 39; i >= 0; --i)
    many += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(-i) + ",";
  // The last comma is overwritten with the closing brace.
  many.back() = '}';
  std::string want = "map[";
  for (int i = 0; i < 40; ++i)
    want += (i ? " k" : "k") + std::to_string(100 + i) + ":" + (i ? "-" : "") + std::to_string(i);
  want += "]";
  checkAll({
      {"twice", "{\"a\": 1, \"a\": 2}", "map[a:2]"},
      {"interleaved", "{\"b\":1,\"a\":2,\"b\":3,\"a\":4,\"c\":5}", "map[a:4 b:3 c:5]"},
      {"three times", "{\"a\":1,\"a\":[2],\"a\":{\"x\":3}}", "map[a:map[x:3]]"},
      {"equal after decoding", "{\"\\u0061\":1,\"a\":2,\"b\":0}", "map[a:2 b:0]"},
      {"keys sort by bytes", "{\"b\":1,\"B\":2,\"a\":3,\"\xC3\xA9\":4,\"Z\":5,\"\":6}",
       "map[:6 B:2 Z:5 a:3 b:1 \xC3\xA9:4]"},
      {"large unsorted object", many, want},
  });
}

// 10000 levels are accepted and 10001 rejected. In the objects cases, 9999 wrappers plus the
// innermost {} make 10000. In the mixed case, 5000 [{ pairs make 10000, and the [] inside makes
// 10001.
TEST(ParseJSONBytes, NestingLimit) {
  checkAll({
      {"10000 lists", repeat("[", 10000) + repeat("]", 10000),
       repeat("[", 10000) + repeat("]", 10000)},
      {"10001 lists", repeat("[", 10001) + repeat("]", 10001), kParse},
      {"10000 objects", repeat("{\"a\":", 9999) + "{}" + repeat("}", 9999),
       repeat("map[a:", 9999) + "map[]" + repeat("]", 9999)},
      {"10001 objects", repeat("{\"a\":", 10000) + "{}" + repeat("}", 10000), kParse},
      {"mixed at 10001", repeat("[{\"a\":", 5000) + "[]" + repeat("}]", 5000), kParse},
      {"a million open brackets", repeat("[", 1000000), kParse},
      {"10000 unclosed", repeat("[", 10000), kParse},
  });
}

// Objects of one kind, one after the other: the reader expects each next
// key and reuses the order it worked out for the first of them.
TEST(ParseJSONBytes, ObjectsOfOneKind) {
  // Each object has a key that no other object has, so no key expected from an earlier object ever
  // matches.
  std::string many = "[";  // 70 objects, each with a first key of its own
  for (int i = 0; i < 70; ++i)
    many += "{\"k" + std::to_string(i) + "\":" + std::to_string(i) + "},";
  many.back() = ']';
  std::string many_want = "[";
  for (int i = 0; i < 70; ++i)
    many_want += "map[k" + std::to_string(i) + ":" + std::to_string(i) + "] ";
  // The trailing space after the last map is replaced by the closing bracket.
  many_want.back() = ']';
  // An 80-byte key, sorted after "a" because 'k' > 'a'.
  const std::string long_key(80, 'k');
  checkAll({
      {"same keys, unsorted, with a duplicate",
       "[{\"b\":1,\"a\":2,\"b\":3},{\"b\":4,\"a\":5,\"b\":6},{\"b\":7,\"a\":8}]",
       "[map[a:2 b:3] map[a:5 b:6] map[a:8 b:7]]"},
      {"a key escaped once, plain once",
       "[{\"a\\u0062\":1,\"c\":0},{\"ab\":2,\"c\":0},{\"a\\u0062\":3}]",
       "[map[ab:1 c:0] map[ab:2 c:0] map[ab:3]]"},
      {"an expected key that needs escapes", "[{\"a\\\"b\":1},{\"a\\\"b\":2},{\"a\\\"\":3}]",
       "[map[a\"b:1] map[a\"b:2] map[a\":3]]"},
      {"an expected key cut short", "[{\"abc\":1},{\"ab\":2},{\"abcd\":3},{\"abc\" :4}]",
       "[map[abc:1] map[ab:2] map[abcd:3] map[abc:4]]"},
      {"an expected key and more", "[{\"ab\":1},{\"abY:z\":2}]", "[map[ab:1] map[abY:z:2]]"},
      {"an expected key with a quote, unescaped", "[{\"a\\\"b\":1},{\"a\"b\":2}]", kParse},
      {"an expected key with a newline, raw", "[{\"a\\nb\":1},{\"a\nb\":2}]", kParse},
      {"a member's text as the last time, and not quite",
       "[{\"m\":\"ab\"},{\"m\":\"abc\"},{\"m\":\"ab\"},{\"m\":\"a\\u0062\"},{\"m\":\"a\"},"
       "{\"m\":\"ab\"},{\"m\":\"ab\\n\"},{\"m\":\"ab\"}]",
       "[map[m:ab] map[m:abc] map[m:ab] map[m:ab] map[m:a] map[m:ab] map[m:ab\n] map[m:ab]]"},
      {"the expected key as a value", "[{\"a\":1,\"b\":2},{\"a\":\"b\"},{\"a\":1,\"b\"}]", kParse},
      {"keys too long to share",
       "[{\"" + long_key + "\":1,\"a\":2},{\"" + long_key + "\":3,\"a\":4}]",
       "[map[a:2 " + long_key + ":1] map[a:4 " + long_key + ":3]]"},
      {"more first keys than a shape follows", many, many_want},
      {"nested kinds",
       "{\"r\":[{\"t\":\"x\",\"c\":{\"z\":1,\"y\":2}},{\"t\":\"y\",\"c\":{\"z\":3,\"y\":4}}]}",
       "map[r:[map[c:map[y:2 z:1] t:x] map[c:map[y:4 z:3] t:y]]]"},
  });
}

// Documents whose split points test the take-over: the containers open at
// the split point must be the ones the second thread closed, as many and of
// the same kinds, and its nesting must stay within the limit from there.
TEST(ParseJSONBytes, SplitPoints) {
  // 9999 open lists, so one more container inside reaches exactly the 10000-level limit, and two
  // more pass it.
  const std::string deep = repeat("[", 9999), undeep = repeat("]", 9999);
  checkAll({
      {"object closed as a list", "{\"a\":1,\"b\"]", kParse},
      {"list closed as an object", "[1,\"b\":2}", kParse},
      {"list closed as an object further out", "{\"k\":[1,\"b\"],\"c\":[0]]", kParse},
      {"one container too few closed", "[[0,\"a\"]", kParse},
      {"one container too many closed", "[0,\"a\"]]", kParse},
      {"more after the end", "[0,\"a\"],1", kParse},
      {"a comma in a text before a closing quote", "[\"x,\"y\"]", kParse},
      {"a comma and spaces in a text before a closing quote", "[\"x, \"y\"]", kParse},
      {"white space of every kind before the quote", "{\"a\":1, \t\r\n\"b\":[2,\n\"c\"]}",
       "map[a:1 b:[2 c]]"},
      {"members on both sides of nested closes",
       "{\"a\":{\"b\":[1,\"x\",{\"c\":2,\"d\":3}],\"e\":4},\"f\":5,\"a\":0}", "map[a:0 f:5]"},
      {"at the limit past the split", deep + "0,\"a\",[1]" + undeep, deep + "0 a [1]" + undeep},
      {"past the limit past the split", deep + "0,\"a\",[[1]]" + undeep, kParse},
      {"at the limit after a close", deep + "0,\"a\"],[[1]]" + repeat("]", 9998),
       repeat("[", 9998) + "[0 a] [[1]]" + repeat("]", 9998)},
      {"past the limit after a close", deep + "0,\"a\"],[[[1]]]" + repeat("]", 9998), kParse},
  });
}

// Texts are stored with their length in front; these lengths cross the 1-,
// 2- and 3-byte length prefixes, and the longest ones fill several windows.
TEST(ParseJSONBytes, TextsOfEveryPrefixLength) {
  // Lengths on both sides of 2^7, 2^14 and 2^21, plus 2^21 - 3.
  const size_t lengths[] = {2,        126,           127,   128,     129,
                            16383,    16384,         16385, 2097149, (1u << 21) - 1,
                            1u << 21, (1u << 21) + 1};
  for (size_t n : lengths) {
    std::string plain(n, 'x');
    // Every 97th byte is set to a letter, so text taken from the wrong offset does not compare
    // equal.
    for (size_t i = 0; i < n; i += 97) plain[i] = static_cast<char>('a' + i % 26);
    // The same text with escapes in it: the source is longer than the text.
    std::string escaped = "\\u0041\\n" + plain.substr(2);
    std::string decoded = "A\n" + plain.substr(2);
    for (const auto& [src, text] : {std::pair{plain, plain}, std::pair{escaped, decoded}}) {
      SCOPED_TRACE("length " + std::to_string(n) + (src == plain ? " plain" : " escaped"));
      // The text alone as the whole document, before it is used as a key and as values.
      types::Result<DocumentPtr> top = ParseJSONBytes("\"" + src + "\"");
      ASSERT_TRUE(top);
      // EXPECT_TRUE on a comparison prints no operands on failure, which matters for texts of up
      // to 2 MiB.
      EXPECT_TRUE((*top)->Root().AsText() == text);
      // The same source appears as a key, twice as list items and as the value of "k", so each
      // stored copy is read back.
      std::string json =
          "{\"" + src + "\":[\"" + src + "\",\"" + src + "\",\"z\"],\"k\":\"" + src + "\"}";
      checkReadings(json);
      types::Result<DocumentPtr> doc = ParseJSONBytes(json);
      ASSERT_TRUE(doc);
      value::Value root = (*doc)->Root();
      ASSERT_EQ(root.Members().size(), 2u);
      EXPECT_TRUE(root.Find("k").AsText() == text);
      // The lookup uses the decoded text, so in the escaped case the key must have been decoded as
      // well.
      value::Value list = root.Find(text);
      ASSERT_EQ(list.kind(), value::Kind::kList);
      ASSERT_EQ(list.Items().size(), 3u);
      EXPECT_TRUE(list.Items()[0].AsText() == text);
      EXPECT_TRUE(list.Items()[1].AsText() == text);
      EXPECT_EQ(list.Items()[2].AsText(), "z");
    }
  }
}

// Why a document is not JSON: where, what was expected and what was found;
// each cause the same for every reading (checkReadings).
TEST(ParseJSONBytes, CauseOfAParseError) {
  // The cause quotes at most 24 bytes of what was found, followed by "..." when cut.
  const std::string long_line = "Acquiring state lock. This may take a few moments...";
  const std::pair<std::string, std::string> cases[] = {
      // Around the document.
      {" \n\t", "line 2, column 2 (byte 3): expected a value, found only white space"},
      {"\xEF\xBB\xBF{}",
       "line 1, column 1 (byte 0): found a byte-order mark (EF BB BF), which JSON does not allow"},
      {"{}\n{}\n",
       "line 2, column 1 (byte 3): expected the end of the input after the document, "
       "found \"{}\""},
      {"Terraform v1.6.0\n{\"a\":1}\n",
       "line 1, column 1 (byte 0): expected a value, found \"Terraform v1.6.0\"; the first line "
       "is not JSON: did something write text before the document?"},
      {"[command]terraform show -json\n  {}",
       "line 1, column 2 (byte 1): expected a value, found \"command]terraform show -\"...; the "
       "first line is not JSON: did something write text before the document?"},
      {long_line + "\n\n[]", "line 1, column 1 (byte 0): expected a value, found \"" +
                                 long_line.substr(0, 24) +
                                 "\"...; the first line is not JSON: did something write text "
                                 "before the document?"},
      {"tru", "line 1, column 1 (byte 0): expected a value, found \"tru\""},
      // Inside, with lines and columns counted in bytes.
      {"{\"a\": 1,\n \"b\" 2}",
       "line 2, column 6 (byte 14): expected ':' after the member name, "
       "found \"2}\""},
      {"{\"\xC3\xA9\":1 \"b\":2}",
       "line 1, column 9 (byte 8): expected ',' or '}' after a member, found \"\\\"b\\\":2}\""},
      {"[1,\n 2\n 3]",
       "line 3, column 2 (byte 8): expected ',' or ']' after an item, found \"3]\""},
      {"{\"a\":1,}",
       "line 1, column 8 (byte 7): expected a member name in double quotes, found \"}\""},
      {"{'a':1}",
       "line 1, column 2 (byte 1): expected a member name in double quotes, found \"'a':1}\""},
      {"[1",
       "line 1, column 3 (byte 2): expected ',' or ']' after an item, found the end of the "
       "input"},
      {"[" + repeat("\u00e9", 30) + "]",
       "line 1, column 2 (byte 1): expected a value, found \"" + repeat("\u00e9", 12) + "\"..."},
      {"[x" + repeat("\u00e9", 30) + "]",
       "line 1, column 2 (byte 1): expected a value, found \"x" + repeat("\u00e9", 11) + "\"..."},
      // Strings and numbers: the byte at fault.
      {"[\"ab\ncd\"]",
       "line 1, column 5 (byte 4): a string holds the control character U+000A, "
       "which must be written as an escape"},
      {"[\"a\\x\"]",
       "line 1, column 4 (byte 3): invalid escape in a string, found "
       "\"\\\\x\\\"]\""},
      {"{\"\\u12\":1}",
       "line 1, column 3 (byte 2): a \\u escape needs four hexadecimal digits, "
       "found \"\\\\u12\\\":1}\""},
      {"[\"abc", "line 1, column 2 (byte 1): a string has no closing quote"},
      {"[-x]", "line 1, column 3 (byte 2): expected a digit in a number, found \"x]\""},
      {"[1.e5]",
       "line 1, column 4 (byte 3): expected a digit after the decimal point, found "
       "\"e5]\""},
      {"[1e+]", "line 1, column 5 (byte 4): expected a digit in the exponent, found \"]\""},
      {"[1, -1e400]", "line 1, column 5 (byte 4): the number -1e400 is too large"},
      {repeat("[", 10001),
       "line 1, column 10001 (byte 10000): arrays and objects nest deeper "
       "than 10000 levels"},
  };
  // checkReadings compares the exact form, cause included, across every reading, and the table
  // then fixes that cause. Columns count bytes: in {"é":1 "b":2}, é takes bytes 2 and 3, so the
  // second quote of "b" sits at byte 8, column 9. The 30-é case shows 12 é (24 bytes), but with a
  // leading x it shows 11, since a 12th would split a character.
  for (const auto& [json, cause] : cases) {
    checkReadings(json);
    EXPECT_EQ(result(ParseJSONBytes(json), true), "error INPUT_PARSE: " + cause) << json;
  }
}

TEST(ParseJSONBytes, DocumentOwnsItsBytes) {
  // The input is a temporary string that is destroyed once the call returns, so the document must
  // hold bytes of its own.
  types::Result<DocumentPtr> doc = ParseJSONBytes(std::string("{\"name\":\"web\",\"n\":[1]}"));
  ASSERT_TRUE(doc);
  DocumentPtr keep = *doc;
  // Reassigning doc drops its handle on the first document, leaving keep as the only one.
  doc = ParseJSONBytes("[]");  // drop the other handle
  EXPECT_EQ(value::Printed(keep->Root()), "map[n:[1] name:web]");
  // 22 is the byte length of {"name":"web","n":[1]}.
  EXPECT_EQ(keep->SourceBytes(), 22u);
}

}  // namespace
}  // namespace planwarden::parser

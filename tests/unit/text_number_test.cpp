/*
 * Checks small text helpers with direct calls against expected strings and counts. These are float
 * formatting in several styles and precisions, quoting with escapes, Unicode trimming, case
 * mapping and rune classes, and edit distance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/distance.h"
#include "text/number.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace planwarden::text {
namespace {

// One FormatFloat call: the value, a style letter, a precision (-1 in most rows, which gives the
// shortest digits) and the expected text.
struct FloatCase {
  double v;
  char fmt;
  int prec;
  const char* want;
};

TEST(FormatFloat, Styles) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {1234567, 'g', -1, "1.234567e+06"}, {123456, 'g', -1, "123456"},
      {0.00001, 'g', -1, "1e-05"},        {0.0001, 'g', -1, "0.0001"},
      {1e6, 'g', -1, "1e+06"},            {-2, 'g', -1, "-2"},
      {1.5, 'g', -1, "1.5"},              {2.5e21, 'g', -1, "2.5e+21"},
      {-0.0, 'g', -1, "-0"},              {0, 'g', -1, "0"},
      {1e100, 'g', -1, "1e+100"},         {5e-324, 'g', -1, "5e-324"},
      {inf, 'g', -1, "+Inf"},             {-inf, 'g', -1, "-Inf"},
      {std::nan(""), 'g', -1, "NaN"},     {447641855, 'g', -1, "4.47641855e+08"},
      {0.00001, 'f', -1, "0.00001"},      {1e21, 'f', -1, "1000000000000000000000"},
      {1234567, 'f', -1, "1234567"},      {-1.25, 'f', -1, "-1.25"},
      {3.14159, 'f', 2, "3.14"},          {2.5, 'f', 0, "2"},
      {1234.5678, 'e', 3, "1.235e+03"},   {0, 'e', -1, "0e+00"},
      {1.0, 'g', 3, "1"},                 {123456789, 'g', 3, "1.23e+08"},
      {0.000012345, 'g', 2, "1.2e-05"},   {100, 'g', 2, "1e+02"},
      {1e6, 'e', -1, "1e+06"},            {1.5, 'E', -1, "1.5E+00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec), c.want) << c.v << " " << c.fmt << c.prec;
  }
}

TEST(Quote, Escapes) {
  EXPECT_EQ(Quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(Quote("\n\t\x01\x7f"), R"("\n\t\x01\x7f")");
  EXPECT_EQ(Quote("h\xc3\xa9"), "\"h\xc3\xa9\"");
  EXPECT_EQ(Quote("\xff"), R"("\xff")");
  EXPECT_EQ(Quote("\xc2\xa0"), R"("\u00a0")");
  EXPECT_EQ(Quote("\xf3\xa0\x80\x81"), R"("\U000e0001")");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRuneHashU('A'), "U+0041 'A'");
  EXPECT_EQ(QuoteRuneHashU(0x1), "U+0001");
  EXPECT_EQ(QuoteRuneHashU(0x1F600), "U+1F600 '\xf0\x9f\x98\x80'");
}

// A lone 0x85 byte is not valid UTF-8, so TrimSpace keeps it while trimming the two-byte encoding
// of the same rune. ToLower turns an invalid byte into a three-byte sequence, and ToLowerFull can
// turn one rune into two.
TEST(Unicode, SpaceTrimAndCase) {
  EXPECT_EQ(TrimSpace("\xe2\x80\xaf a b\n\x85"), "a b\n\x85");  // a raw 0x85 byte is not UTF-8
  EXPECT_EQ(TrimSpace("\xc2\x85 x \xc2\xa0"), "x");
  EXPECT_EQ(ToLower("HeLLo \xc3\x89"), "hello \xc3\xa9");
  EXPECT_EQ(ToUpper("stra\xc3\x9f" "e"), "STRA\xc3\x9f" "E");  // simple mapping keeps sharp s
  EXPECT_EQ(ToLower("A\xff"), "a\xef\xbf\xbd");
  EXPECT_EQ(ToLowerFull("\xc4\xb0"), "i\xcc\x87");
  EXPECT_TRUE(IsLetter(0x4E2D));
  EXPECT_TRUE(IsDigit(0x0663));
  EXPECT_FALSE(IsPrint(0xA0));
}

// A swap of two adjacent letters costs two substitutions here, not one transposition.
TEST(EditDistance, Basics) {
  EXPECT_EQ(EditDistance("pre-plna", "pre-plan"), 2u);
  EXPECT_EQ(EditDistance("", "abc"), 3u);
  EXPECT_EQ(EditDistance("lint", "lint"), 0u);
}

}  // namespace
}  // namespace planwarden::text

#include <gtest/gtest.h>

#include <vector>

#include "value/arena.h"
#include "value/bytes.h"
#include "value/print.h"

namespace planwarden::value {
namespace {

TEST(Value, ScalarsAndTruth) {
  Arena a;
  EXPECT_EQ(Printed(Value::NoValue()), "<no value>");
  EXPECT_EQ(Printed(Value::Nothing()), "<nil>");
  EXPECT_EQ(Printed(Value::Bool(true)), "true");
  EXPECT_EQ(Printed(Value::Number(1234567)), "1.234567e+06");
  EXPECT_EQ(Printed(Value::Number(-0.0)), "-0");
  EXPECT_EQ(Printed(a.Integer(-2)), "-2");
  EXPECT_EQ(Printed(a.Integer(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(a.Integer(INT64_MAX).AsInteger(), INT64_MAX);
  EXPECT_EQ(a.Integer(-(int64_t{1} << 47)).AsInteger(), -(int64_t{1} << 47));
  EXPECT_EQ(Printed(a.Text("a b")), "a b");
  EXPECT_FALSE(Value::Number(0).Truthy());
  EXPECT_FALSE(EmptyText().Truthy());
  EXPECT_TRUE(a.Text("x").Truthy());
  EXPECT_FALSE(Value::NilList().Truthy());
  EXPECT_EQ(Value::NilTextList().kind(), Kind::kTextList);
  std::string big(300, 'x');
  EXPECT_EQ(a.Text(big).AsText(), big);
}

// Every byte counts, whatever the length: the loads overlap at the tail.
TEST(Value, SameBytesComparesEveryByte) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string a(n, 'x'), b(n, 'x');
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(SameBytes(a.data(), b.data(), n)) << n;
    EXPECT_TRUE(SameText(a, b)) << n;
    for (size_t i = 0; i < n; ++i) {
      b[i] ^= 0x20;
      EXPECT_FALSE(SameBytes(a.data(), b.data(), n)) << n << " " << i;
      EXPECT_FALSE(SameText(a, b)) << n << " " << i;
      b[i] ^= 0x20;
    }
  }
  EXPECT_FALSE(SameText("ab", "abc"));
}

TEST(Value, ContainersPrintSortedAndNested) {
  Arena a;
  std::vector<Value> inner = {a.Text("a b"), a.Text("c")};
  Value list = a.List(inner);
  std::vector<Member> m = {{a.Text("z"), Value::Nothing()},
                           {a.Text("a"), list},
                           {a.Text("m"), Value::Number(1)},
                           {a.Text("a"), Value::Number(2)}};
  Value obj = a.Object(m);
  EXPECT_EQ(Printed(obj), "map[a:2 m:1 z:<nil>]");
  EXPECT_EQ(obj.Find("z"), Value::Nothing());
  EXPECT_TRUE(obj.Find("q").IsNoValue());
  std::vector<Value> outer = {list, obj, a.List({})};
  EXPECT_EQ(Printed(a.List(outer)), "[[a b c] map[a:2 m:1 z:<nil>] []]");
  EXPECT_EQ(Printed(a.Object({})), "map[]");
}

TEST(Value, DeepNestingPrintsWithoutRecursion) {
  Arena a;
  Value v = a.List({});
  for (int i = 0; i < 200000; ++i) {
    Value one[1] = {v};
    v = a.List(one);
  }
  std::string s = Printed(v);
  EXPECT_EQ(s.size(), 2u * 200001);
}

// The printed form stops at the limit, to the byte, however far the full
// form would run: here a list that holds itself twice, 40 times over.
TEST(Value, PrintingStopsAtTheLimit) {
  Arena a;
  std::vector<Member> m = {{a.Text("k"), a.Text("v w")}, {a.Text("n"), Value::Nothing()}};
  std::vector<Value> items = {a.Integer(-1), a.Object(m), Value::NoValue(), a.List({})};
  const Value v = a.List(items);
  const std::string full = Printed(v);
  std::string out = "pre";
  EXPECT_TRUE(AppendPrinted(out, v, full.size()));
  EXPECT_EQ(out, "pre" + full);
  for (size_t limit = 0; limit < full.size(); ++limit) {
    out = "pre";
    EXPECT_FALSE(AppendPrinted(out, v, limit)) << limit;
    EXPECT_LE(out.size(), 3 + limit);
  }
  Value dag = a.Text(std::string(100, 'x'));
  for (int i = 0; i < 40; ++i) {
    Value two[2] = {dag, dag};
    dag = a.List(two);
  }
  out.clear();
  EXPECT_FALSE(AppendPrinted(out, dag, 1 << 20));
  EXPECT_LE(out.size(), 1u << 20);
  EXPECT_GT(out.size(), (1u << 20) - 200);
}

// Under a large limit, a long form is measured before its rest is written:
// one that cannot fit is given up with a few MB built, not the limit's worth;
// one that fits, to the byte, is written in full.
TEST(Value, LongFormsAreMeasuredBeforeTheyAreBuilt) {
  Arena a;
  Value dag = a.Text(std::string(100, 'x'));
  for (int i = 0; i < 19; ++i) {
    Value two[2] = {dag, dag};
    dag = a.List(two);
  }
  const std::string full = Printed(dag);  // about 55 MB
  ASSERT_GT(full.size(), size_t{32} << 20);
  for (size_t limit : {full.size(), full.size() + 1, full.size() - 1}) {
    std::string out = "pre";
    EXPECT_EQ(AppendPrinted(out, dag, limit), limit >= full.size()) << limit;
    if (limit >= full.size()) {
      EXPECT_TRUE(out == "pre" + full);
    } else {
      EXPECT_LT(out.capacity(), size_t{40} << 20);
    }
  }
  std::string out;
  EXPECT_FALSE(AppendPrinted(out, a.List(std::vector<Value>(64, dag)), size_t{1} << 30));
  EXPECT_LT(out.capacity(), size_t{64} << 20);
}

}  // namespace
}  // namespace planwarden::value

// Parses and runs any text on a small document, with small limits so that
// every input ends quickly. Must never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "value/arena.h"

using namespace planwarden;
using value::Value;

namespace {

// Builds one fixed document with a nested object, a mixed list, an empty list, missing values and
// a false flag, so that templates can walk each kind. The object itself is made once and kept for
// all runs.
Value document() {
  static value::Arena* arena = new value::Arena();
  auto t = [](std::string_view s) { return arena->Text(s); };
  std::vector<Value> items = {t("x"), Value::Number(2.5), Value::Nothing(), Value::Bool(true)};
  std::vector<value::Member> inner = {{t("b"), t("deep")}, {t("n"), Value::Number(3)}};
  std::vector<value::Member> top = {
      {t("a"), arena->Object(inner)}, {t("s"), t("text")},          {t("n"), Value::Number(1e6)},
      {t("z"), Value::Nothing()},     {t("l"), arena->List(items)}, {t("e"), arena->List({})},
      {t("f"), Value::Bool(false)},
  };
  static const Value doc = arena->Object(top);
  return doc;
}

const tmpl::FuncTable& funcs() {
  using K = tmpl::ParamKind;
  using Args = std::span<const Value>;
  static const tmpl::FuncTable t({
      {"add",
       {K::kInteger, K::kInteger},
       false,
       false,
       [](tmpl::CallContext& c, Args a) -> tmpl::FuncResult {
         // The sum is taken in unsigned arithmetic and cast back, so overflow wraps: INT64_MAX
         // plus 1 gives INT64_MIN.
         return c.arena().Integer(static_cast<int64_t>(static_cast<uint64_t>(a[0].AsInteger()) +
                                                       static_cast<uint64_t>(a[1].AsInteger())));
       }},
      {"join",
       {K::kTextList, K::kText},
       false,
       false,
       [](tmpl::CallContext& c, Args a) -> tmpl::FuncResult {
         std::string s;
         // The separator follows every item, the last one too: ["a", "b"] with "," gives "a,b,".
         for (Value v : a[0].Items()) s.append(v.AsText()).append(a[1].AsText());
         return c.arena().Text(s);
       }},
      {"keys",
       {K::kObject},
       false,
       false,
       [](tmpl::CallContext& c, Args a) -> tmpl::FuncResult {
         std::vector<Value> k;
         // Keys are collected in the order Members yields them.
         for (const value::Member& m : a[0].Members()) k.push_back(m.key);
         return c.arena().TextList(k);
       }},
      {"list",
       {K::kAny},
       true,
       false,
       [](tmpl::CallContext& c, Args a) -> tmpl::FuncResult { return c.arena().List(a); }},
  });
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto set = tmpl::Parse("fuzz", text, funcs());
  // A parse failure is an accepted outcome here; only crashes count.
  if (!set) return 0;
  tmpl::ExecOptions opts;
  // These limits bound steps, output and memory so every input finishes quickly. The result of
  // Execute is ignored.
  opts.step_limit = 20000;
  opts.output_limit = 1 << 20;
  opts.result_limit = 1 << 20;
  opts.arena_limit = 16 << 20;
  std::string out;
  (void)tmpl::Execute(**set, document(), out, opts);
  return 0;
}

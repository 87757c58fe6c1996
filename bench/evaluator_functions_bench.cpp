// Hot condition functions called as the executor calls them: eq on texts,
// index on an object, regexMatch with a pattern already in the cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "evaluator/functions.h"
#include "evaluator/pattern_cache.h"
#include "value/arena.h"

namespace {

using planwarden::value::Value;

class Context : public planwarden::tmpl::CallContext {
 public:
  planwarden::value::Arena& arena() override { return arena_; }
  planwarden::value::Arena arena_;
};

const planwarden::tmpl::Function& Fn(const char* name) {
  return *planwarden::evaluator::FunctionTable().Find(name);
}

void BM_EqTexts(benchmark::State& state) {
  Context ctx;
  const std::string s(static_cast<size_t>(state.range(0)), 'x');
  std::vector<Value> args = {ctx.arena().Text(s), ctx.arena().Text(s)};
  const auto& eq = Fn("eq");
  for (auto _ : state) benchmark::DoNotOptimize(eq.impl(ctx, args));
}
BENCHMARK(BM_EqTexts)->Arg(8)->Arg(64);

// An object of the given size, like a resource's attributes; looks up a key
// in the middle.
void BM_IndexObject(benchmark::State& state) {
  Context ctx;
  std::vector<planwarden::value::Member> m;
  for (int i = 0; i < state.range(0); ++i) {
    m.push_back({ctx.arena().Text("attribute_" + std::to_string(i)), ctx.arena().Integer(i)});
  }
  const Value key = ctx.arena().Text("attribute_" + std::to_string(state.range(0) / 2));
  std::vector<Value> args = {ctx.arena().Object(m), key};
  const auto& index = Fn("index");
  for (auto _ : state) benchmark::DoNotOptimize(index.impl(ctx, args));
}
BENCHMARK(BM_IndexObject)->Arg(16)->Arg(256);

void BM_RegexMatchCached(benchmark::State& state) {
  Context ctx;
  std::vector<Value> args = {ctx.arena().Text("^prod-[a-z0-9-]+$"),
                             ctx.arena().Text("prod-web-frontend-01")};
  const auto& match = Fn("regexMatch");
  benchmark::DoNotOptimize(match.impl(ctx, args));  // compiles and stores it
  const uint64_t compiles = planwarden::evaluator::patternCompileCount();
  for (auto _ : state) benchmark::DoNotOptimize(match.impl(ctx, args));
  state.counters["compiles"] =
      static_cast<double>(planwarden::evaluator::patternCompileCount() - compiles);
}
BENCHMARK(BM_RegexMatchCached)->ThreadRange(1, 2);

}  // namespace

BENCHMARK_MAIN();

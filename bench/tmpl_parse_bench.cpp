// Parse cost of condition texts: a typical 200-byte condition, a 100 KB
// text made of many such conditions and definitions, and blocks nested as
// deep as the language allows.
#include <benchmark/benchmark.h>

#include <string>

#include "tmpl/parse.h"

namespace {

using planwarden::tmpl::FuncTable;
using planwarden::tmpl::Parse;
using K = planwarden::tmpl::ParamKind;

const FuncTable& funcs() {
  static const FuncTable t({
      {"contains", {K::kText, K::kText}, false, false, nullptr},
      {"hasPrefix", {K::kText, K::kText}, false, false, nullptr},
      {"toLower", {K::kText}, false, false, nullptr},
  });
  return t;
}

// 200 bytes, in the style of the example policies.
const std::string kCondition =
    "{{ $ok := true }}{{ range .resource_changes }}{{ if eq .type \"aws_s3_bucket\" }}"
    "{{ if and .change.after (contains (toLower .change.after.acl) \"public\") }}"
    "{{ $ok = false }}{{ end }}{{ end }}{{ end }}{{ $ok }}";

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto set = Parse("bench", text, funcs());
    if (!set) state.SkipWithError(set.error().message().c_str());
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ParseCondition(benchmark::State& state) { run(state, kCondition); }

void BM_Parse100KB(benchmark::State& state) {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; s.size() < 100 * 1024; ++i) {
      s += "{{define \"d" + std::to_string(i) + "\"}}" + kCondition + "{{end}}\n";
      s += "Resource {{ .name }} ({{ printf \"%q\" .type }}) is {{ if .public }}public{{ else }}"
           "private{{ end }}.\n";
    }
    return s;
  }();
  run(state, text);
}

void BM_ParseNestingLimit(benchmark::State& state) {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{{ if .a }}";
    s += "x";
    for (int i = 0; i < 100000; ++i) s += "{{ end }}";
    return s;
  }();
  run(state, text);
}

BENCHMARK(BM_ParseCondition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseNestingLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse100KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

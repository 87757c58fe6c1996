// Lint of a generated policy file, end to end through LintPolicyFile: read,
// decode, and every policy rule through the eleven rules at once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "linter/linter.h"
#include "linter/rules.h"
#include "linter_policy_gen.h"

namespace {

// CPU seconds used by every thread of the process so far.
double ProcessCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::string WritePolicy(int rules) {
  char path[] = "/tmp/pw_lint_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  std::ofstream(path, std::ios::binary) << planwarden::bench::GenerateLintPolicy(rules);
  return path;
}

void BM_LintPolicyFile(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const std::string path = WritePolicy(rules);
  if (auto ready = planwarden::linter::Init(); !ready) {
    state.SkipWithError(ready.error().message().c_str());
    return;
  }
  size_t issues = 0;
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    auto r = planwarden::linter::LintPolicyFile(path);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    issues = r->size();
    benchmark::DoNotOptimize(issues);
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  std::remove(path.c_str());
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * rules);  // items = policy rules
  state.counters["issues"] = static_cast<double>(issues);
  // All threads' CPU time: what the run costs, whatever else the machine does.
  state.counters["cpu_ms_all_threads"] = cpu / n * 1e3;
  state.counters["cpu_us_per_rule"] = cpu / n / rules * 1e6;
}
BENCHMARK(BM_LintPolicyFile)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One application of the eleven rules to one policy rule: the dispatch cost
// of the pool plus the checks themselves.
void BM_ApplyRules(benchmark::State& state) {
  if (auto ready = planwarden::linter::Init(); !ready) {
    state.SkipWithError(ready.error().message().c_str());
    return;
  }
  const auto& reg = planwarden::linter::defaultRegistry();
  planwarden::policy::Rule rule;
  rule.Name = "require_owner_tag";
  rule.Description = "Every resource must carry an owner tag.";
  rule.Condition = R"({{ if and .resource.tags (index .resource.tags "owner") }}true{{ end }})";
  rule.DenyMessage = "Missing owner tag.";
  const auto config = planwarden::linter::DefaultLinterConfig();
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(reg.ApplyRules(rule, "pre_plan", config));
  }
  state.counters["cpu_us_all_threads"] =
      (ProcessCpuSeconds() - cpu0) / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_ApplyRules)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

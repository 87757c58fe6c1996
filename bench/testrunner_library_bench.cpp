// The example library's whole test run, in process, as
// `planwarden-test --require-coverage examples/policies` does it: every
// policy loaded, every case's document read and evaluated with the field
// watches on, coverage and field misses worked out (the report discarded).
// Goal: under 100 ms for the whole library.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "testrunner/suite.h"

namespace {

void BM_LibraryTestRun(benchmark::State& state) {
  planwarden::testrunner::SuiteOptions options;
  options.paths = {std::string(PW_SOURCE_DIR) + "/examples/policies"};
  options.require_coverage = true;
  size_t cases = 0;
  for (auto _ : state) {
    std::ostringstream out;
    if (planwarden::testrunner::RunSuite(options, out) != 0) {
      state.SkipWithError("the library's tests do not pass");
      break;
    }
    const std::string report = out.str();
    cases = std::stoul(report.substr(report.rfind('\n', report.size() - 2) + 1));
  }
  state.counters["cases"] = static_cast<double>(cases);
}
BENCHMARK(BM_LibraryTestRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Loading a generated policy of 10,000 rules: the whole of Load (read,
// decode, validate) and each reader's decoding alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/config.h"
#include "policy/yaml_reader.h"

namespace {

using namespace planwarden;

// Rules spread over the four stages, with block scalars, quoting, numbers
// and a merge in every tenth rule, as real policies mix them.
std::string generatePolicy(int rules) {
  // The anchor &defaults is defined once at the top so that every tenth rule can merge it with <<:
  // *defaults instead of writing its own description and action.
  std::string y = "version: 1\ndefaults: &defaults\n  action: deny\n  description: shared\n";
  const char* stages[] = {"pre_plan", "pre_apply", "post_apply", "pre_destroy"};
  for (int s = 0; s < 4; ++s) {
    y += std::string(stages[s]) + ":\n";
    // Rule i goes to stage i % 4, so 10,000 rules give 2,500 per stage and every rule name stays
    // unique across the whole file.
    for (int i = s; i < rules; i += 4) {
      std::string n = std::to_string(i);
      y += "  - name: rule_" + n + "\n";
      if (i % 10 == 0) {
        y += "    <<: *defaults\n";
      } else {
        y += "    description: \"Resources of kind " + n + " must be tagged\"\n";
        // The action is written as a bare 0, 1 or 2, so decoding also meets unquoted integers
        // where text is expected.
        y += "    action: " + std::to_string(i % 3) + "\n";
      }
      // A literal block scalar: its content line is indented six spaces, deeper than the rule's
      // keys, and keeps its newline.
      y += "    condition: |\n      {{ range .resource_changes }}{{ if eq .type \"aws_s3_bucket_" +
           n + "\" }}false{{ end }}{{ end }}true\n";
      y += "    deny_message: 'Bucket " + n + " is not tagged: {{ . }}'\n";
    }
  }
  return y;
}

const std::string& policyText() {
  // A function-local static, built on the first call and shared by every benchmark afterwards, so
  // generating the text is never part of a timed loop.
  static const std::string text = generatePolicy(10000);
  return text;
}

void BM_Load10000Rules(benchmark::State& state) {
  // mkstemp rewrites the six X's in place, so the path must be a writable array, not a string
  // literal.
  char path[] = "/tmp/pwbenchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  // Only the name is kept; the temporary ofstream writes the text and closes before the loop, so
  // each Load reads the whole file from disk.
  close(fd);
  std::ofstream(path, std::ios::binary) << policyText();
  for (auto _ : state) {
    auto p = config::Load(path);
    if (!p) state.SkipWithError(p.error().message().c_str());
    benchmark::DoNotOptimize(p);
  }
  std::remove(path);
  // Bytes processed are iterations times the text size, which the library reports as throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * policyText().size()));
}
BENCHMARK(BM_Load10000Rules)->Unit(benchmark::kMillisecond);

void BM_Decode10000Rules(benchmark::State& state, const policy::ReaderSettings& settings) {
  for (auto _ : state) {
    auto p = policy::DecodePolicy(policyText(), settings);
    if (!p) state.SkipWithError(p.error().message().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * policyText().size()));
}
// BENCHMARK_CAPTURE registers the same function twice under the suffixes loader and lint, each
// with its own reader settings.
BENCHMARK_CAPTURE(BM_Decode10000Rules, loader, policy::kPolicyLoaderSettings)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode10000Rules, lint, policy::kLintReaderSettings)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Throughput of ParseJSONBytes by kind of content: plain and escaped texts,
// numbers, objects whose keys arrive unsorted, and indented layout.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/json.h"

namespace {

using planwarden::parser::ParseJSONBytes;

// A list of n items made by item(i), optionally one per indented line.
template <typename F>
std::string listOf(int n, F item, bool indented = false) {
  // A comma goes before every item but the first; indented puts each item on its own line after
  // four spaces and the closing bracket on a line of its own.
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    if (indented) s += "\n    ";
    s += item(i);
  }
  return s + (indented ? "\n]" : "]");
}

// Parses the whole text in every iteration; reporting bytes processed turns time into throughput.
void run(benchmark::State& state, const std::string& json) {
  for (auto _ : state) {
    auto doc = ParseJSONBytes(json);
    if (!doc) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(json.size()));
}

void BM_PlainTexts(benchmark::State& state) {
  // A function-local static, built once on the first call, so building 200,000 items is never
  // timed.
  static const std::string json = listOf(200000, [](int i) {
    return "\"registry.terraform.io/hashicorp/aws-" + std::to_string(i) + "\"";
  });
  run(state, json);
}

void BM_EscapedTexts(benchmark::State& state) {
  static const std::string json = listOf(200000, [](int i) {
    return "\"{\\n  \\\"Effect\\\": \\\"Allow\\\", \\\"Sid\\\": \\\"r\\u00e9" + std::to_string(i) +
           "\\\" \\u003e\\n}\"";
  });
  run(state, json);
}

void BM_NonASCIITexts(benchmark::State& state) {
  // Multibyte UTF-8 written directly, with no escapes, to time plain non-ASCII text.
  static const std::string json = listOf(
      200000, [](int i) { return "\"Accès équipe Zürich – 東京 " + std::to_string(i) + "\""; });
  run(state, json);
}

void BM_Numbers(benchmark::State& state) {
  static const std::string json = listOf(500000, [](int i) {
    // Four forms in turn: integer, decimal fraction, negative exponent, and a nineteen-digit
    // integer that still fits in int64.
    switch (i % 4) {
      case 0:
        return std::to_string(i);
      case 1:
        return std::to_string(i) + ".25";
      case 2:
        return std::to_string(i) + "e-3";
      default:
        return std::to_string(4476418550000000000ll + i);
    }
  });
  run(state, json);
}

// Keys arrive out of sorted order and the object nests a list and further objects, as a resource
// change does.
std::string resource(int i) {
  return "{\"type\":\"aws_instance\",\"name\":\"web_" + std::to_string(i) +
         "\",\"address\":\"aws_instance.web\",\"mode\":\"managed\",\"index\":" +
         std::to_string(i % 3) +
         ",\"change\":{\"actions\":[\"create\"],\"before\":null,\"after\":{\"ami\":\"ami-1\","
         "\"monitoring\":true,\"tags\":{\"Name\":\"web\",\"Owner\":\"platform\"}}}}";
}

void BM_Objects(benchmark::State& state) {
  static const std::string json = listOf(50000, resource);
  run(state, json);
}

void BM_Indented(benchmark::State& state) {
  static const std::string json = listOf(
      50000,
      [](int i) {
        // Inner lines are indented deeper than the list items, so whitespace is a large share of
        // the input.
        return "{\n      \"a\": " + std::to_string(i) +
               ",\n      \"b\": [\n        true,\n        null\n      ]\n    }";
      },
      true);
  run(state, json);
}

BENCHMARK(BM_PlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapedTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NonASCIITexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indented)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

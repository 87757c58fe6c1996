// Execution cost on a large synthetic plan (about 100 MB of JSON), next to
// the cost of loading that plan: a condition ranging over resource_changes
// and reading three fields of each element, the cost per field access, of
// nested calls, and of printing the whole list. Each also prints the heap
// allocations one execution makes per element (allocs_per_element).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "parser/json.h"
#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "value/arena.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Every allocation of the process is counted. (g++ takes the free() of
// these replacements, inlined into callers, for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t a) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  size_t align = static_cast<size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace planwarden;

constexpr int kResources = 100000;

const char* const kTypes[] = {"aws_instance", "aws_s3_bucket", "aws_iam_role", "aws_security_group",
                              "aws_db_instance"};

std::string resourceJSON(int i) {
  std::string n = std::to_string(i);
  std::string type = kTypes[i % 5];
  std::string after = "{";
  for (int k = 0; k < 20; ++k) {
    after += "\"attribute_" + std::to_string(k) + "\":\"value-" + n + "-" + std::to_string(k) +
             "-abcdefghij\",";
  }
  after += "\"tags\":{\"Name\":\"web-" + n + "\",\"Owner\":\"platform\"},\"count\":" + n + "}";
  return "{\"address\":\"" + type + ".r" + n + "\",\"mode\":\"managed\",\"type\":\"" + type +
         "\",\"name\":\"r" + n +
         "\",\"provider_name\":\"registry.terraform.io/hashicorp/aws\",\"change\":{\"actions\":["
         "\"create\"],\"before\":null,\"after\":" +
         after + ",\"after_unknown\":{\"id\":true,\"arn\":true}}}";
}

const std::string& planJSON() {
  static const std::string json = [] {
    std::string s = "{\"format_version\":\"1.2\",\"resource_changes\":[";
    for (int i = 0; i < kResources; ++i) {
      if (i > 0) s += ',';
      s += resourceJSON(i);
    }
    return s + "]}";
  }();
  return json;
}

const parser::DocumentPtr& plan() {
  static const parser::DocumentPtr doc = [] {
    auto d = parser::ParseJSONBytes(planJSON());
    return d ? *d : nullptr;
  }();
  return doc;
}

void BM_LoadPlan(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = parser::ParseJSONBytes(planJSON());
    if (!doc) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(doc);
  }
  state.counters["MB"] = static_cast<double>(planJSON().size()) / 1e6;
}

void runTemplate(benchmark::State& state, const std::string& text, int accesses_per_element) {
  auto set = tmpl::Parse("bench", text, tmpl::FuncTable());
  if (!set || !plan()) {
    state.SkipWithError("setup failed");
    return;
  }
  std::string out;
  uint64_t allocations = 0;
  for (auto _ : state) {
    out.clear();
    uint64_t before = g_allocations.load(std::memory_order_relaxed);
    if (!tmpl::Execute(**set, plan()->Root(), out)) state.SkipWithError("execution failed");
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocs_per_element"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / kResources;
  // Printed as seconds per element and per field access.
  auto per = [&](double n) {
    return benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  };
  state.counters["per_element"] = per(kResources);
  if (accesses_per_element > 0)
    state.counters["per_access"] = per(1.0 * kResources * accesses_per_element);
}

// Reads .type, .address and .change.actions and compares .type.
void BM_RangeCondition(benchmark::State& state) {
  runTemplate(state,
              "{{ range .resource_changes }}{{ if and .address .change.actions "
              "(eq .type \"aws_s3_bucket\") }}{{ end }}{{ end }}true",
              0);
}

// The loop alone, and the loop with 13 field accesses per element (and
// eight ifs): the difference divided by 13 bounds the cost of one access.
void BM_RangeOnly(benchmark::State& state) {
  runTemplate(state, "{{ range .resource_changes }}{{ end }}", 0);
}

const char* const kAccesses =
    "{{ range .resource_changes }}{{ if .address }}{{ end }}{{ if .mode }}{{ end }}"
    "{{ if .type }}{{ end }}{{ if .name }}{{ end }}{{ if .provider_name }}{{ end }}"
    "{{ if .change.actions }}{{ end }}{{ if .change.before }}{{ end }}"
    "{{ if .change.after.tags.Name }}{{ end }}{{ end }}";

void BM_FieldAccesses(benchmark::State& state) { runTemplate(state, kAccesses, 13); }

// The same accesses on one small element listed 100000 times: the cost of
// an access when the data is in cache.
void BM_FieldAccessesInCache(benchmark::State& state) {
  static value::Arena arena;
  static const parser::DocumentPtr one = [] {
    auto d = parser::ParseJSONBytes(resourceJSON(1));
    return d ? *d : nullptr;
  }();
  if (!one) return state.SkipWithError("setup failed");
  static const value::Value data = [] {
    std::vector<value::Value> same(kResources, one->Root());
    value::Member m{arena.Text("resource_changes"), arena.List(same)};
    return arena.Object(std::span<value::Member>(&m, 1));
  }();
  auto set = tmpl::Parse("bench", kAccesses, tmpl::FuncTable());
  std::string out;
  for (auto _ : state) {
    if (!set || !tmpl::Execute(**set, data, out)) state.SkipWithError("failed");
  }
  state.counters["per_access"] =
      benchmark::Counter(13.0 * kResources, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// Calls with parenthesized arguments on every element: the cost of
// evaluating expressions rather than of reaching the data.
void BM_NestedCalls(benchmark::State& state) {
  runTemplate(state,
              "{{ range .resource_changes }}{{ if and (eq (print .type) \"aws_s3_bucket\") "
              "(not (eq (index .change.actions 0) \"delete\")) }}{{ end }}{{ end }}",
              0);
}

// The printed form of every element: about 100 MB of output.
void BM_PrintAll(benchmark::State& state) { runTemplate(state, "{{ .resource_changes }}", 0); }

BENCHMARK(BM_LoadPlan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RangeCondition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldAccesses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldAccessesInCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

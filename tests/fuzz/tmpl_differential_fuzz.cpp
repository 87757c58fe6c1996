// Runs any text through the engine and through the reference executor it
// replaced (tests/fuzz/reference): they must parse, print and fail alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string diff = planwarden::differential::Compare(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!diff.empty()) {
    std::fprintf(stderr, "the executors differ: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}

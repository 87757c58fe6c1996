// Reads any bytes as a test file: every input must end in a test file or an
// error that names the file and a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "testrunner/test_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 16)) return 0;  // larger inputs only cost time
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto f = planwarden::testrunner::ParseTestFile("t_test.yaml", bytes);
  if (!f && f.error().message().rfind("t_test.yaml:", 0) != 0) __builtin_trap();
  if (f && f->cases.empty()) __builtin_trap();  // a file that reads has a case
  return 0;
}

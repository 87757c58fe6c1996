// Loads any bytes as a policy file (decoding and validation): every input
// must end in a policy or one of the loader's errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "types/app_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto p = planwarden::config::LoadBytes("fuzz.yaml", bytes);
  if (!p) {
    const auto* e = planwarden::types::errorAs<planwarden::types::AppError>(p.error());
    if (e == nullptr || !e->Cause || e->Filename != "fuzz.yaml") __builtin_trap();
  }
  return 0;
}

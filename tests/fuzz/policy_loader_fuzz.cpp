// Decodes any bytes as a policy file with the policy loader's settings: every input must end
// in a policy or a decoding error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "policy/yaml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto p = planwarden::policy::DecodePolicy(bytes, planwarden::policy::kPolicyLoaderSettings);
  if (!p && p.error().message().empty()) __builtin_trap();  // errors always say something
  return 0;
}

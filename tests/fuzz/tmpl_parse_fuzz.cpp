// Parses any text: it must parse (and dump) or fail with an error of the
// form "template: fuzz:LINE: MESSAGE".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tmpl/parse.h"

using namespace planwarden;

namespace {

// The entries carry no implementation because the inputs are only parsed, never run.
const tmpl::FuncTable& funcs() {
  using K = tmpl::ParamKind;
  static const tmpl::FuncTable t({
      {"contains", {K::kText, K::kText}, false, false, nullptr},
      {"add", {K::kInteger, K::kInteger}, false, false, nullptr},
  });
  return t;
}

// Accepts "template: fuzz:12: unexpected EOF". Rejects a missing line number, as in "template:
// fuzz:: x", and an empty message after ": ".
bool wellFormed(std::string_view msg) {
  constexpr std::string_view prefix = "template: fuzz:";
  if (!msg.starts_with(prefix)) return false;
  size_t i = prefix.size(), digits = 0;
  while (i < msg.size() && msg[i] >= '0' && msg[i] <= '9') ++i, ++digits;
  return digits > 0 && msg.substr(i).starts_with(": ") && msg.size() > i + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto set = tmpl::Parse("fuzz", text, funcs());
  if (!set) {
    if (!wellFormed(set.error().message())) std::abort();
    return 0;
  }
  // A successful parse must contain the main template, named after the set.
  if ((*set)->Find("fuzz") == nullptr) std::abort();
  // Dumping is only tried on inputs under 4096 bytes.
  if (size < 4096) {
    std::string dump = tmpl::Dump(**set);
    if (dump.empty()) std::abort();
  }
  return 0;
}

#include "linter/pool.h"

namespace planwarden::linter {

namespace {
// No check recurses per level of its input (templates parse on explicit
// stacks): the deepest one measured needs about 12 KiB, 32 KiB under
// AddressSanitizer.
constexpr size_t kWorkerStack = 256u << 10;
}  // namespace

sync::TaskPool& lintPool() {
  static sync::TaskPool pool(kWorkerStack);
  return pool;
}

}  // namespace planwarden::linter

/*
 * Allocates size plus kPadding bytes; overflow or a failed malloc returns a Bytes without data.
 */
#include "parser/bytes.h"

#include <cstdint>

namespace planwarden::parser {

Bytes allocateBytes(size_t size) {
  Bytes b;
  if (size > SIZE_MAX - kPadding) return b;
  b.data.reset(static_cast<unsigned char*>(std::malloc(size + kPadding)));
  if (b.data) b.size = size;
  return b;
}

}  // namespace planwarden::parser

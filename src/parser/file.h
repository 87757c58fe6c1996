// Reading a whole input file into Bytes.
#pragma once

#include <string_view>

#include "parser/bytes.h"
#include "types/result.h"

namespace planwarden::parser {

// Reads the regular file at `path`. Anything else (a directory, a FIFO, a
// device) is refused rather than read, so that reading can never block. The
// error's text is the system's ("open x: No such file or directory").
types::Result<Bytes> readFile(std::string_view path);

}  // namespace planwarden::parser

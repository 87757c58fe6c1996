// Reading a whole file into memory, for every reader of the program's input
// files (policy files here; the lint driver and the JSON input loader may
// use it too).
#pragma once

#include <string>
#include <string_view>

#include "types/result.h"

namespace planwarden::policy {

// The file's bytes. Only regular files are read: a directory, a FIFO, a
// socket or a device is refused without waiting on it. The error is a plain
// error holding the system's text, for example
//   "open p.yaml: No such file or directory"
//   "read d: Is a directory"
//   "read f: not a regular file"
// Never throws (running out of memory is an error too).
types::Result<std::string> ReadFile(std::string_view path);

}  // namespace planwarden::policy

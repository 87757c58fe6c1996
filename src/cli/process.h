// The one way out of an executable: runs the program's body, turns anything
// that escapes it into an error line, then flushes the streams and ends the
// process without running static destructors, so that a worker still
// running after a time-out never sees process-wide tables torn down. A
// report that could not be written ends in status 1.
#pragma once

#include <functional>

namespace planwarden::cli {

[[noreturn]] void RunAndExit(const std::function<int()>& body);

}  // namespace planwarden::cli

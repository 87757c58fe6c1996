// Program entry: runs the front end, then leaves through one exit path that
// flushes the streams and skips static destructors, so that a worker still
// running after a timeout never sees process-wide tables torn down.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "build_info.h"
#include "cli/app.h"
#include "types/output.h"

int main(int argc, char** argv) {
  // Each malloc arena past the first reserves 64 MiB of address space (128
  // MiB while it is made), one per thread by default. Lint and look-ahead
  // threads are short-lived and do little but read, so two arenas serve
  // them, and a run fits under a small address-space limit (`ulimit -v`).
  mallopt(M_ARENA_MAX, 2);
  // A reader that goes away (`planwarden lint --dir d | head`) must not kill
  // us with SIGPIPE: the write fails instead and ends in status 1 below.
  std::signal(SIGPIPE, SIG_IGN);
  // Our own buffers under the standard streams: they wait while a
  // non-blocking pipe is full and keep the reason of a failed write. Never
  // destroyed, like everything the exit path below leaves behind.
  auto* out = new planwarden::types::DescriptorBuf(STDOUT_FILENO);
  auto* err = new planwarden::types::DescriptorBuf(STDERR_FILENO);
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  int status = 1;
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    status =
        planwarden::cli::Run(args, {PLANWARDEN_VERSION, PLANWARDEN_COMMIT, PLANWARDEN_BUILD_TIME});
  } catch (const std::exception& e) {
    std::cerr << "Error: internal failure: " << e.what() << "\n";
    status = 1;
  } catch (...) {
    std::cerr << "Error: internal failure\n";
    status = 1;
  }
  // A report that could not be written must not end in success.
  std::cout.flush();
  if (out->error() != 0 || !std::cout.good()) {
    status = 1;
    std::cerr << "Error: failed to write to standard output";
    if (out->error() != 0) std::cerr << ": " << std::strerror(out->error());
    std::cerr << "\n";
  }
  std::cerr.flush();
  _exit(status);
}

#include "cli/process.h"

#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>

#include "types/output.h"

namespace planwarden::cli {

[[noreturn]] void RunAndExit(const std::function<int()>& body) {
  // Each malloc arena past the first reserves 64 MiB of address space (128
  // MiB while it is made), one per thread by default. Lint and condition
  // threads are short-lived and do little but read, so two arenas serve
  // them, and a run fits under a small address-space limit (`ulimit -v`).
  mallopt(M_ARENA_MAX, 2);
  // A reader that goes away (`planwarden lint --dir d | head`) must not kill
  // us with SIGPIPE: the write fails instead and ends in status 1 below.
  std::signal(SIGPIPE, SIG_IGN);
  // Our own buffers under the standard streams: they wait while a
  // non-blocking pipe is full and keep the reason of a failed write. Never
  // destroyed, like everything the exit path below leaves behind.
  auto* out = new types::DescriptorBuf(STDOUT_FILENO);
  auto* err = new types::DescriptorBuf(STDERR_FILENO);
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  int status = 1;
  try {
    status = body();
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

}  // namespace planwarden::cli

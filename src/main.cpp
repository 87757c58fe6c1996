// Program entry: runs the front end, then leaves through one exit path that
// flushes the streams and skips static destructors, so that a worker still
// running after a timeout never sees process-wide tables torn down.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "build_info.h"
#include "cli/app.h"

int main(int argc, char** argv) {
  // Each malloc arena past the first reserves 64 MiB of address space (128
  // MiB while it is made), one per thread by default. Lint and look-ahead
  // threads are short-lived and do little but read, so two arenas serve
  // them, and a run fits under a small address-space limit (`ulimit -v`).
  mallopt(M_ARENA_MAX, 2);
  // A reader that goes away (`planwarden lint --dir d | head`) must not kill
  // us with SIGPIPE: the write fails instead and ends in status 1 below.
  std::signal(SIGPIPE, SIG_IGN);
  int status = 1;
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    status = planwarden::cli::Run(
        args, {PLANWARDEN_VERSION, PLANWARDEN_COMMIT, PLANWARDEN_BUILD_TIME});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: internal failure: %s\n", e.what());
    status = 1;
  } catch (...) {
    std::fprintf(stderr, "Error: internal failure\n");
    status = 1;
  }
  // A report that could not be written must not end in success.
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int write_err = flushed ? 0 : errno;
  if (!std::cout.good() || !flushed || std::ferror(stdout)) {
    if (status == 0) status = 1;
    std::fprintf(stderr, "Error: failed to write to standard output%s%s\n",
                 write_err != 0 ? ": " : "", write_err != 0 ? std::strerror(write_err) : "");
  }
  std::cerr.flush();
  std::fflush(stderr);
  _exit(status);
}

// Program entry: runs the front end, then leaves through one exit path that
// flushes the streams and skips static destructors, so that a worker still
// running after a timeout never sees process-wide tables torn down.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "build_info.h"
#include "cli/app.h"

int main(int argc, char** argv) {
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
  if (!std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (status == 0) status = 1;
  }
  std::cerr.flush();
  std::fflush(stderr);
  _exit(status);
}

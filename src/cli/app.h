// The command-line front end: builds the command tree, runs one command line
// and returns the exit status. Nothing else in the program prints results.
#pragma once

#include <string>
#include <vector>

namespace planwarden::cli {

struct BuildInfo {
  std::string version;
  std::string commit;
  std::string build_time;
};

// Runs the program on the given arguments (without the program path) and
// returns the exit status. Output goes to standard output and standard error.
int Run(const std::vector<std::string>& args, const BuildInfo& info);

}  // namespace planwarden::cli

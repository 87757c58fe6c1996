#include "cli/app.h"

#include <iostream>

namespace planwarden::cli {

// Placeholder until the command tree lands: prints the version line only.
int Run(const std::vector<std::string>& args, const BuildInfo& info) {
  (void)args;
  std::cout << "PlanWarden " << info.version << "\n";
  return 0;
}

}  // namespace planwarden::cli

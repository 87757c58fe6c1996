// Program entry of planwarden-test, through the same exit path as planwarden.
#include <iostream>
#include <string>
#include <vector>

#include "build_info.h"
#include "cli/process.h"
#include "testrunner/app.h"

int main(int argc, char** argv) {
  planwarden::cli::RunAndExit([&] {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return planwarden::testrunner::RunTool(
        args, {PLANWARDEN_VERSION, PLANWARDEN_COMMIT, PLANWARDEN_BUILD_TIME},
        {std::cout, std::cerr});
  });
}

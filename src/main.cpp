// Program entry of planwarden: the front end, run through the one exit path.
#include <string>
#include <vector>

#include "build_info.h"
#include "cli/app.h"
#include "cli/process.h"

int main(int argc, char** argv) {
  planwarden::cli::RunAndExit([&] {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return planwarden::cli::Run(args,
                                {PLANWARDEN_VERSION, PLANWARDEN_COMMIT, PLANWARDEN_BUILD_TIME});
  });
}

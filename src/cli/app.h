// The command-line front end: builds planwarden's command tree, runs one
// command line and returns the exit status. Nothing else in the program
// prints results.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/version.h"
#include "types/result.h"

namespace planwarden::cli {

using StageAction =
    std::function<types::Result<int>(std::string_view stage_key, const std::string& policy_path,
                                     const std::string& input_path, std::ostream& out)>;
using LintAction = std::function<types::Result<int>(const std::vector<std::string>& args,
                                                    const std::string& dir, std::ostream& out)>;

// The actions the commands call; the real ones by default, stubs in tests.
struct Hooks {
  StageAction stage;
  LintAction lint;
};
Hooks DefaultHooks();

// Runs the program on the given arguments (without the program path) and
// returns the exit status. Output goes to standard output and standard error.
int Run(const std::vector<std::string>& args, const BuildInfo& info);
// The same on the given streams and actions. An error that ends the run is
// reported on io.err by the command tree and its message printed on io.out.
int Run(const std::vector<std::string>& args, const BuildInfo& info, const Streams& io,
        const Hooks& hooks);

// planwarden's command tree, ready to execute.
std::unique_ptr<Command> newRootCommand(const BuildInfo& info, const Hooks& hooks);
std::unique_ptr<Command> createStageCmd(const std::string& stage_key, const std::string& input_arg,
                                        const std::string& short_text, const Hooks& hooks);
std::unique_ptr<Command> createLinterCmd(const Hooks& hooks);

}  // namespace planwarden::cli

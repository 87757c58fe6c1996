// planwarden-test's command line: running test files (the root command),
// the authoring loop (eval) and shell completion, on the generic command
// tree of cli/command.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/version.h"

namespace planwarden::testrunner {

std::unique_ptr<cli::Command> NewToolCommand(const cli::BuildInfo& info);

// Runs one command line (without the program path); returns the exit status.
int RunTool(const std::vector<std::string>& args, const cli::BuildInfo& info,
            const cli::Streams& io);

}  // namespace planwarden::testrunner

// Running one command line on a command tree.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "types/result.h"

namespace planwarden::cli {

// Runs args (without the program path) on the tree below root:
//  1. attaches the commands kept for execution (Command::AddAtExecution);
//  2. locates the command; a root without an argument rule of its own fails
//     on a leftover command word ("Run '<root> --help' for usage." follows);
//  3. gives it --help/-h and parses its flags; a flag error goes through the
//     nearest flag-error hook;
//  4. prints its help on io.out when --help is set or it has no action;
//  5. applies its argument rule, runs the nearest persistent pre-run hook,
//     then the action.
// Errors are reported on io.err as "Error: <message>" and, unless the command
// is silenced, its usage text and an empty line; they are then returned.
// Otherwise the result is the action's exit status (0 when help was shown).
types::Result<int> Execute(Command& root, const std::vector<std::string>& args, const Streams& io);

}  // namespace planwarden::cli

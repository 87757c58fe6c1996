// planwarden's own layouts: the usage text (commands in lifecycle order), the
// root help text and the help text of the five program subcommands.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace planwarden::cli {

// Sorts cmds in place by the position of their names in the lifecycle order
// (pre-plan, pre-apply, post-apply, pre-destroy, lint); other names come
// after, keeping their order. Returns cmds.
std::vector<Command*>& customSortCommands(std::vector<Command*>& cmds);

// Usage layout installed on the root and used by every command.
std::string rootUsageLayout(const Command& cmd);
// Root help layout: the root's long text (the banner), the fixed lines about
// the stages and examples, the subcommands in name order, the own flags.
std::string rootHelpLayout(const Command& cmd);
// Help layout of the program subcommands: "Usage:", the usage line, flags.
std::string subcommandHelpLayout(const Command& cmd);

}  // namespace planwarden::cli

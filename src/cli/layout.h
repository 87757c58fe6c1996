// Building blocks of help and usage texts, shared by every layout.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace planwarden::cli {

// Puts a list of commands in the order a layout lists them, in place.
using CommandOrder = std::function<void(std::vector<Command*>&)>;

// The parent's command path (if any) and the usage line; " [flags]" is added
// when the command has a visible flag, allows it and does not already say
// "[flags]".
std::string UseLine(const Command& cmd);

// The width of the name column for cmd's subcommands: the longest name among
// all of them, hidden ones included, and at least 11.
size_t NamePadding(const Command& cmd);

// "  <name padded to NamePadding> <short text>\n" for each available
// subcommand, in the given order (current order when `order` is empty).
std::string CommandLines(const Command& cmd, const CommandOrder& order);

// cmd's own flags in ascending order of name, one per line: the prefix
// ("  -d, --debug", "      --dir string"), then the help text three columns
// after the longest prefix. No white space after the last help text.
std::string FlagList(const Command& cmd);

// The usage layout: "Usage:", the indented usage line, the available
// subcommands (in `order`) and the own flags.
std::string UsageText(const Command& cmd, const CommandOrder& order);

}  // namespace planwarden::cli

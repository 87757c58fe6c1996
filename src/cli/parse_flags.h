// Flag parsing for one command: long flags (--name, --name=value, --name
// value), short flags and groups of them (-d, -dh, -d=false), a lone "--"
// that ends flag parsing. Flags may stand anywhere among the positional
// arguments.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "types/result.h"

namespace planwarden::cli {

// Sets the flags visible to cmd (its own and its ancestors' persistent ones)
// from words and returns the positional words, or the first flag error.
types::Result<std::vector<std::string>> ParseFlags(Command& cmd,
                                                   const std::vector<std::string>& words);

}  // namespace planwarden::cli

// Shell completion: the `completion` command with one subcommand per shell,
// each writing a script, and the hidden request command those scripts call to
// learn what to offer for the word being typed.
//
// Request: <program> __suggest :<current word> <words before it...>
// (the program path excluded; the ":" keeps an empty current word visible to
// every shell). Reply, one entry per line: "<candidate>\t<description>" (the
// tab and description left out when there is none), then a last line
// ":none", ":files" or ":dirs" telling the script whether to add file or
// directory names of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace planwarden::cli {

// At most 11 bytes, so that it never widens a name column.
inline constexpr std::string_view kCompletionRequestName = "__suggest";

std::unique_ptr<Command> NewCompletionCommand();
std::unique_ptr<Command> NewCompletionRequestCommand();

// The reply to a request (its arguments after the command word) on the tree
// below root.
std::string CompletionReply(Command& root, const std::vector<std::string>& request);

}  // namespace planwarden::cli

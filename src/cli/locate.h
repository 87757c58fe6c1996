// Finding the command a command line names, and suggestions for a word that
// names none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace planwarden::cli {

struct Located {
  Command* command = nullptr;
  // Every word except the matched command words, in order.
  std::vector<std::string> args;
  // The words of args that the scan takes for command words (see CommandWords).
  std::vector<std::string> command_words;
};

// Scans words from the left up to a lone "--". Words that begin with "-" are
// flags. "--name" or "-x" without "=" also takes the next word, unless it
// names a boolean flag visible at `level` (an undefined flag takes it). The
// remaining non-empty words are returned in order.
std::vector<std::string> CommandWords(const Command& level, const std::vector<std::string>& words);

// Descends from root: the first command word is compared exactly with the
// subcommand names; on a match the search goes on below it without that word.
Located Locate(Command& root, std::vector<std::string> words);

// The available subcommands of cmd, in their current order, whose lower-case
// name is within edit distance 2 (in bytes) of the lower-case typed word or
// begins with it.
std::vector<std::string> Suggestions(const Command& cmd, std::string_view typed);

// "" when there is no suggestion, else "\n\nDid you mean this?\n" and a
// "\t<name>\n" line per suggestion.
std::string SuggestionBlock(const Command& cmd, std::string_view typed);

}  // namespace planwarden::cli

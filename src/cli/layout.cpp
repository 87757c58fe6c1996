/*
 * Builds the pieces of help and usage text shared by the layouts: the usage line, the aligned
 * subcommand list and the aligned flag list. UsageText assembles them into the usage layout.
 */
#include "cli/layout.h"

#include <algorithm>

namespace planwarden::cli {

std::string UseLine(const Command& cmd) {
  // The root has no parent and shows its use text alone.
  std::string line = cmd.Parent() ? cmd.Parent()->CommandPath() + " " + cmd.use : cmd.use;
  if (cmd.flags_in_use_line && !cmd.VisibleFlags().empty() &&
      line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

size_t NamePadding(const Command& cmd) {
  size_t width = 11;
  // Hidden or unavailable subcommands widen the column even though CommandLines skips them.
  for (const Command* c : cmd.Commands()) width = std::max(width, c->Name().size());
  return width;
}

std::string CommandLines(const Command& cmd, const CommandOrder& order) {
  // Sorting a copy leaves cmd's own subcommand order untouched.
  std::vector<Command*> cmds = cmd.Commands();
  if (order) order(cmds);
  const size_t width = NamePadding(cmd);
  std::string out;
  for (const Command* c : cmds) {
    if (!c->IsAvailable()) continue;
    std::string name = c->Name();
    name.resize(std::max(width, name.size()), ' ');
    out += "  " + name + " " + c->short_text + "\n";
  }
  return out;
}

namespace {

std::string flagPrefix(const Flag& f) {
  // Both forms are eight bytes up to and including "--" ("  -d, --" and "      --"), so long names
  // line up whether or not a flag has a shorthand.
  std::string p = f.Shorthand() != 0 ? std::string("  -") + f.Shorthand() + ", --" + f.Name()
                                     : "      --" + f.Name();
  if (!f.type_word.empty()) p += " " + f.type_word;
  return p;
}

bool isTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string FlagList(const Command& cmd) {
  std::vector<std::string> prefixes;
  size_t width = 0;
  const std::vector<const Flag*> flags = cmd.OwnFlags();
  for (const Flag* f : flags) {
    prefixes.push_back(flagPrefix(*f));
    width = std::max(width, prefixes.back().size());
  }
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    // Each help text starts three columns after the longest prefix; example: prefixes of 12 and 18
    // bytes get 9 and 3 spaces.
    out += prefixes[i] + std::string(width - prefixes[i].size() + 3, ' ') + flags[i]->Help() + "\n";
  }
  while (!out.empty() && isTrailingSpace(out.back())) out.pop_back();
  return out;
}

std::string UsageText(const Command& cmd, const CommandOrder& order) {
  std::string out = "Usage:\n  " + UseLine(cmd) + "\n\n";
  if (cmd.HasAvailableSubcommands()) {
    out += "Available Commands:\n" + CommandLines(cmd, order) + "\n";
  }
  if (!cmd.OwnFlags().empty()) out += "Flags:\n" + FlagList(cmd);
  out += "\n";
  return out;
}

}  // namespace planwarden::cli

/*
 * Walks a command line down the command tree and suggests subcommand names for a word that matches
 * none. commandWordPositions is the shared scan: it skips flag words and, through takesNextWord,
 * the values they consume, so Locate and CommandWords agree on which words count as command words.
 * Locate takes the first such word at the current level and looks for an exact subcommand match.
 * On a match it erases that word and scans again from the child, because which flags take values
 * can differ by level.
 */
#include "cli/locate.h"

#include "text/distance.h"
#include "text/unicode.h"

namespace planwarden::cli {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Whether a flag word also takes the word after it as its value.
bool takesNextWord(const Command& level, std::string_view w) {
  // A value written with "=" is inside the word itself, so the following word stays free.
  if (w.find('=') != std::string_view::npos) return false;
  const Flag* f = nullptr;
  if (startsWith(w, "--")) {
    f = level.FindFlag(w.substr(2));
  } else if (w.size() == 2) {
    // Only a lone short flag such as "-x" can take the next word; a group such as "-dh" falls to
    // the else branch and takes nothing.
    f = level.FindShorthand(w[1]);
  } else {
    return false;
  }
  // An undefined flag is assumed to take a value, so in "--foo bar" the word "bar" is not a
  // command word.
  return f == nullptr || f->TakesValue();
}

// Positions of the command words of `words` at this level (CommandWords).
std::vector<size_t> commandWordPositions(const Command& level,
                                         const std::vector<std::string>& words) {
  std::vector<size_t> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (startsWith(w, "-")) {
      if (takesNextWord(level, w)) ++i;
      continue;
    }
    // Empty words are never command words, but they stay in `words` and so reach Located::args.
    if (!w.empty()) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<std::string> CommandWords(const Command& level, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (size_t i : commandWordPositions(level, words)) out.push_back(words[i]);
  return out;
}

Located Locate(Command& root, std::vector<std::string> words) {
  Command* cur = &root;
  for (;;) {
    std::vector<size_t> positions = commandWordPositions(*cur, words);
    if (positions.empty()) break;
    const size_t i = positions.front();
    Command* next = cur->FindSubcommand(words[i]);
    if (next == nullptr) break;
    // The scan restarts from the start each time because erasing shifts the positions and the
    // child level may define other flags.
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    cur = next;
  }
  Located loc;
  loc.command = cur;
  loc.command_words = CommandWords(*cur, words);
  loc.args = std::move(words);
  return loc;
}

std::vector<std::string> Suggestions(const Command& cmd, std::string_view typed) {
  std::vector<std::string> out;
  const std::string lower_typed = text::ToLower(typed);
  for (const Command* c : cmd.Commands()) {
    if (!c->IsAvailable()) continue;
    const std::string name = c->Name();
    const std::string lower_name = text::ToLower(name);
    // Either test is enough: "sattus" matches "status" by distance and "st" matches by prefix. An
    // empty typed word is a prefix of every name, so it suggests every available subcommand.
    if (text::EditDistance(lower_typed, lower_name) <= 2 || startsWith(lower_name, lower_typed)) {
      out.push_back(name);
    }
  }
  return out;
}

std::string SuggestionBlock(const Command& cmd, std::string_view typed) {
  std::vector<std::string> names = Suggestions(cmd, typed);
  if (names.empty()) return "";
  std::string block = "\n\nDid you mean this?\n";
  for (const std::string& n : names) block += "\t" + n + "\n";
  return block;
}

}  // namespace planwarden::cli

/*
 * Answers the hidden request command that the shell scripts call. CompletionReply splits off the
 * ":"-prefixed current word and locates the command from the words before it. scanArgs then walks
 * the remaining words to learn whether the word being typed is a flag value, a flag or a
 * positional argument. The reply comes from a flag's value hook (hookReply), from the command's
 * visible flags (flagReply) or from its available subcommands, each candidate formatted by entry,
 * and it always ends with one line from directive. NewCompletionCommand builds the per-shell
 * script commands, and NewCompletionRequestCommand builds the hidden command whose action prints
 * the reply.
 */
#include "cli/completion.h"

#include "cli/completion_scripts.h"
#include "cli/locate.h"
#include "cli/parse_flags.h"

namespace planwarden::cli {

namespace {

// True for an empty prefix; substr clamps at the end of s, so a shorter s simply fails to match.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// What the words after the command words say about the word being typed.
struct ArgState {
  // Count of words taken as positional arguments; after "--" every word counts.
  int positional = 0;
  bool after_dashes = false;
  bool value_pending = false;          // the previous word is a flag wanting a value
  const Flag* pending_flag = nullptr;  // that flag, when it is defined
};

// The flag a word names when it takes the next word as its value.
bool wantsValue(const Command& cmd, std::string_view w, const Flag** flag) {
  // A word such as "--dir=x" carries its own value, so the next word stays free.
  if (w.find('=') != std::string_view::npos) return false;
  if (startsWith(w, "--")) {
    *flag = cmd.FindFlag(w.substr(2));
  } else if (w.size() == 2) {
    *flag = cmd.FindShorthand(w[1]);
  } else {
    // A single-dash word of three or more bytes, such as "-abc", never takes the next word.
    return false;
  }
  // A flag word with no definition found is assumed to take a value, so for "--nosuch x" the "x"
  // is skipped rather than counted as positional.
  return *flag == nullptr || (*flag)->TakesValue();
}

ArgState scanArgs(const Command& cmd, const std::vector<std::string>& args) {
  ArgState st;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    // A lone "-" is too short to be a flag and counts as positional, as does every word after
    // "--".
    if (st.after_dashes || w.size() < 2 || w[0] != '-') {
      ++st.positional;
    } else if (w == "--") {
      st.after_dashes = true;
    } else if (const Flag* f = nullptr; wantsValue(cmd, w, &f)) {
      // Example: with --dir taking a value, ["--dir","a","b"] skips "a" and counts "b", giving
      // positional 1; for ["--dir"] alone the value is the word being typed, so value_pending is
      // set.
      if (i + 1 < args.size()) {
        ++i;
      } else {
        st.value_pending = true;
        st.pending_flag = f;
      }
    }
  }
  return st;
}

// The last line of every reply; the script decides from it whether to add file or directory names
// of its own.
std::string directive(ValueHint hint) {
  switch (hint) {
    case ValueHint::kFiles:
      return ":files\n";
    case ValueHint::kDirs:
      return ":dirs\n";
    case ValueHint::kNone:
      break;
  }
  return ":none\n";
}

std::string entry(std::string_view name, std::string_view description) {
  std::string line(name);
  if (!description.empty()) {
    line += "\t";
    // Tabs and line breaks in a description become spaces, so each candidate stays on one line
    // with a single tab between name and description.
    for (char c : description) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  }
  return line + "\n";
}

std::string flagReply(const Command& cmd, std::string_view cur) {
  const size_t eq = cur.find('=');
  if (eq != std::string_view::npos) {
    // For "--dir=" the name is the text between "--" and "="; for "-d=" the "=" must sit at index
    // 2 to name a shorthand; anything else names no flag and gets ":none".
    const Flag* f = startsWith(cur, "--") ? cmd.FindFlag(cur.substr(2, eq - 2))
                    : eq == 2             ? cmd.FindShorthand(cur[1])
                                          : nullptr;
    return directive(f != nullptr && f->TakesValue() ? f->hint : ValueHint::kNone);
  }
  std::string out;
  // With cur "-" both "--dir" and "-d" match; with "--d" only the long form does, since short
  // forms are skipped once cur starts with "--".
  for (const Flag* f : cmd.VisibleFlags()) {
    const std::string long_form = "--" + f->Name();
    if (startsWith(long_form, cur)) out += entry(long_form, f->Help());
    const std::string short_form = std::string("-") + f->Shorthand();
    if (f->Shorthand() != 0 && !startsWith(cur, "--") && startsWith(short_form, cur)) {
      out += entry(short_form, f->Help());
    }
  }
  return out + directive(ValueHint::kNone);
}

// The values the hook of `flag` offers for `cur`, the flags of cmd set from
// the words before the flag word (the last of args). A word that does not
// parse leaves the flags after it unset; the hook sees what came before.
std::string hookReply(Command& cmd, const Flag& flag, const std::vector<std::string>& args,
                      std::string_view cur) {
  // args is non-empty here because value_pending is only set when the flag word is the last one;
  // parsing the words before it lets the hook read flags already given, and a parse failure is
  // ignored.
  const std::vector<std::string> before(args.begin(), args.end() - 1);
  (void)ParseFlags(cmd, before);
  std::string out;
  for (const Candidate& c : flag.values(cmd)) {
    if (startsWith(c.value, cur)) out += entry(c.value, c.description);
  }
  return out + directive(flag.hint);
}

}  // namespace

std::string CompletionReply(Command& root, const std::vector<std::string>& request) {
  std::string cur;
  std::vector<std::string> words = request;
  // Without a leading ":" word the current word is taken as empty and every word is a word before
  // it.
  if (!words.empty() && startsWith(words.front(), ":")) {
    cur = words.front().substr(1);
    words.erase(words.begin());
  }
  Located loc = Locate(root, words);
  Command& cmd = *loc.command;
  // Adding the help flag makes --help and -h appear among flag candidates; raw commands parse no
  // flags and get none.
  if (!cmd.raw_args) cmd.EnsureHelpFlag();
  const ArgState st = scanArgs(cmd, loc.args);
  // Precedence: a pending flag's value hook, then its value hint, then flag names, then
  // subcommands and the positional hint.
  if (st.value_pending && st.pending_flag != nullptr && st.pending_flag->values) {
    return hookReply(cmd, *st.pending_flag, loc.args, cur);
  }
  if (st.value_pending) {
    return directive(st.pending_flag != nullptr ? st.pending_flag->hint : ValueHint::kNone);
  }
  if (!st.after_dashes && startsWith(cur, "-")) return flagReply(cmd, cur);
  std::string out;
  // Subcommand names are offered only before the first positional argument.
  if (st.positional == 0) {
    for (const Command* c : cmd.Commands()) {
      if (c->IsAvailable() && startsWith(c->Name(), cur)) out += entry(c->Name(), c->short_text);
    }
  }
  const int max = cmd.args.MaxArgs(cmd);
  // A negative maximum means no limit; example: with MaxArgs 1 and one positional already given,
  // more is false and the reply ends in ":none".
  const bool more = max < 0 || st.positional < max;
  return out + directive(more ? cmd.arg_hint : ValueHint::kNone);
}

std::unique_ptr<Command> NewCompletionCommand() {
  // Each shell subcommand takes no arguments, keeps "[flags]" out of its usage line, and writes
  // the script for the root's name, pointing it at the request command.
  auto completion = std::make_unique<Command>("completion");
  completion->short_text = "generate the autocompletion script for the specified shell";
  for (Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish, Shell::kPowerShell}) {
    auto sub = std::make_unique<Command>(std::string(ShellName(shell)));
    sub->short_text = "generate the autocompletion script for " + std::string(ShellName(shell));
    sub->args = ArgRule::NoArgs();
    sub->flags_in_use_line = false;
    sub->Flags().AddBool("no-descriptions", 0, "disable completion descriptions");
    sub->action = [shell](Command& cmd, const std::vector<std::string>&, const Streams& io) {
      const bool describe = !cmd.Flags().Lookup("no-descriptions")->Bool();
      io.out << CompletionScript(shell, cmd.Root().Name(), kCompletionRequestName, describe);
      return types::Result<int>(0);
    };
    completion->AddCommand(std::move(sub));
  }
  return completion;
}

std::unique_ptr<Command> NewCompletionRequestCommand() {
  auto request = std::make_unique<Command>(std::string(kCompletionRequestName));
  request->hidden = true;
  // raw_args keeps the request words, which carry other commands' flags, from being parsed as this
  // command's own flags; the reply is computed from cmd.Root(), so the whole tree is searched.
  request->raw_args = true;
  request->action = [](Command& cmd, const std::vector<std::string>& args, const Streams& io) {
    io.out << CompletionReply(cmd.Root(), args);
    return types::Result<int>(0);
  };
  return request;
}

}  // namespace planwarden::cli

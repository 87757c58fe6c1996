// A small command and flag library: a tree of commands, each with a usage
// line, texts, an argument rule, an action, hooks and flags. Finding the
// command for a command line is in locate.h, flag parsing in parse_flags.h,
// running one command line in execute.h, and the text building blocks in
// layout.h.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "types/error.h"
#include "types/result.h"

namespace planwarden::cli {

class Command;

// Where a run writes: its standard output and standard error.
struct Streams {
  std::ostream& out;
  std::ostream& err;
};

enum class FlagKind { kBool, kText };

// What a shell should offer for a value or a positional argument.
enum class ValueHint { kNone, kFiles, kDirs };

// A value a shell may offer for a flag, with a short text about it.
struct Candidate {
  std::string value;
  std::string description;  // empty: none
};
// The values of a flag that depend on the rest of the command line: called
// on completion with the command's flags set from the words before the one
// being typed (as far as they parse). Candidates need not match that word;
// the completion keeps those that begin with it.
using ValuesHook = std::function<std::vector<Candidate>(const Command& cmd)>;

class Flag {
 public:
  Flag(FlagKind kind, std::string name, char shorthand, std::string help);

  const std::string& Name() const { return name_; }
  char Shorthand() const { return shorthand_; }  // 0 when there is none
  FlagKind Kind() const { return kind_; }
  const std::string& Help() const { return help_; }
  bool TakesValue() const { return kind_ == FlagKind::kText; }

  bool Bool() const { return bool_value_; }
  const std::string& Text() const { return text_value_; }
  bool Changed() const { return changed_; }

  // Sets the flag from a word. A boolean accepts 1 t T TRUE true True and
  // 0 f F FALSE false False; anything else is an "invalid argument" error.
  types::Result<void> Set(std::string_view value);
  // "-d, --debug", or "--name" for a flag without a shorthand.
  std::string DisplayName() const;

  std::string type_word;  // shown after the name in flag lists: "string"
  bool hidden = false;
  ValueHint hint = ValueHint::kNone;
  ValuesHook values;  // empty: only the hint

 private:
  FlagKind kind_;
  std::string name_;
  char shorthand_;
  std::string help_;
  bool bool_value_ = false;
  std::string text_value_;
  bool changed_ = false;
};

class FlagSet {
 public:
  Flag& AddBool(std::string name, char shorthand, std::string help);
  Flag& AddText(std::string name, char shorthand, std::string help);
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char c) const;
  std::vector<Flag*> All() const;  // in definition order

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

// How many positional arguments a command accepts.
class ArgRule {
 public:
  // No rule of its own: a root with subcommands rejects any leftover word as
  // an unknown command; other commands accept anything.
  static ArgRule None() { return ArgRule(Kind::kNone, 0); }
  static ArgRule Exactly(int n) { return ArgRule(Kind::kExactly, n); }
  static ArgRule AtMost(int n) { return ArgRule(Kind::kAtMost, n); }
  // Any word is reported as an unknown command of this command.
  static ArgRule NoArgs() { return ArgRule(Kind::kNoArgs, 0); }
  // Any number of arguments, also on a root with subcommands: a word that
  // names no subcommand is an argument.
  static ArgRule Any() { return ArgRule(Kind::kAny, 0); }

  bool IsNone() const { return kind_ == Kind::kNone; }
  types::Result<void> Check(const Command& cmd, const std::vector<std::string>& args) const;
  // The most positional arguments worth offering on completion; -1: no bound.
  int MaxArgs(const Command& cmd) const;

 private:
  enum class Kind { kNone, kExactly, kAtMost, kNoArgs, kAny };
  ArgRule(Kind kind, int n) : kind_(kind), n_(n) {}
  Kind kind_;
  int n_;
};

// An action returns the exit status it chose (its output already written),
// or an error for the front end to report.
using Action = std::function<types::Result<int>(Command& cmd, const std::vector<std::string>& args,
                                                const Streams& io)>;
using Layout = std::function<std::string(const Command& cmd)>;
using FlagErrorHook = std::function<types::Error(Command& cmd, types::Error err)>;
using PreRunHook = std::function<void(Command& cmd)>;

class Command {
 public:
  // The name is the first word of the usage line.
  explicit Command(std::string use_line);

  std::string use;
  std::string short_text;
  std::string long_text;
  ArgRule args = ArgRule::None();
  Action action;                          // empty: the command shows its help
  bool hidden = false;                    // never listed nor suggested
  bool raw_args = false;                  // no flag parsing: every word is an argument
  bool flags_in_use_line = true;          // false: the usage line never gets " [flags]"
  bool silence_usage = false;             // errors are reported without the usage text
  ValueHint arg_hint = ValueHint::kNone;  // what the positional arguments are
  PreRunHook persistent_pre_run;          // runs before the action of this command or any below
  FlagErrorHook flag_error_hook;          // used by this command and those below
  Layout usage_layout;                    // used by this command and those below
  Layout help_layout;                     // likewise

  std::string Name() const;
  std::string CommandPath() const;  // names from the root down, joined by spaces
  Command* Parent() const { return parent_; }
  const Command& Root() const;
  Command& Root();

  Command& AddCommand(std::unique_ptr<Command> child);
  // Kept aside and added by AttachDeferred, when the command line is executed.
  void AddAtExecution(std::unique_ptr<Command> child);
  // Puts the subcommands in name order, then appends the deferred ones.
  void AttachDeferred();
  std::vector<Command*> Commands() const;  // current order
  Command* FindSubcommand(std::string_view name) const;

  FlagSet& Flags() { return local_; }
  FlagSet& PersistentFlags() { return persistent_; }
  const FlagSet& Flags() const { return local_; }
  const FlagSet& PersistentFlags() const { return persistent_; }
  // Flags visible here: own local, own persistent, then the ancestors' persistent.
  Flag* FindFlag(std::string_view name) const;
  Flag* FindShorthand(char c) const;
  std::vector<const Flag*> VisibleFlags() const;
  // Own local and persistent flags, not hidden, in ascending order of name.
  std::vector<const Flag*> OwnFlags() const;
  // Adds --help/-h ("help for <name>") unless the command has it.
  Flag& EnsureHelpFlag();

  // Listed: not hidden, and with an action or a listed subcommand.
  bool IsAvailable() const;
  bool HasAvailableSubcommands() const;

  std::string UsageString() const;  // nearest usage layout applied to this command
  std::string HelpString() const;   // nearest help layout, else the usage

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<std::unique_ptr<Command>> deferred_;
  FlagSet local_;
  FlagSet persistent_;
};

}  // namespace planwarden::cli

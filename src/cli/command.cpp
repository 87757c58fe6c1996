/*
 * Implements the command tree and its flags: Flag::Set turns words into values, FlagSets own the
 * flags, and a command looks a flag up in its own local set and then in each persistent set from
 * itself upward. ArgRule checks the count of positional arguments, and the default rule on a root
 * with subcommands turns a stray word into an unknown-command error with suggestions. AddCommand
 * sets the parent link that the path, root, flag and layout lookups all walk upward. Deferred
 * commands wait until AttachDeferred sorts the others by name and then appends them.
 */
#include "cli/command.h"

#include <algorithm>
#include <array>

#include "cli/layout.h"
#include "cli/locate.h"
#include "text/quote.h"

namespace planwarden::cli {

using types::MakeError;
using types::Result;
using types::Unexpected;

// Only text flags get a type word; boolean flags keep it empty.
Flag::Flag(FlagKind kind, std::string name, char shorthand, std::string help)
    : kind_(kind), name_(std::move(name)), shorthand_(shorthand), help_(std::move(help)) {
  if (kind_ == FlagKind::kText) type_word = "string";
}

namespace {

struct BoolWord {
  std::string_view word;
  bool value;
};

constexpr std::array<BoolWord, 12> kBoolWords = {{
    {"1", true},
    {"t", true},
    {"T", true},
    {"TRUE", true},
    {"true", true},
    {"True", true},
    {"0", false},
    {"f", false},
    {"F", false},
    {"FALSE", false},
    {"false", false},
    {"False", false},
}};

}  // namespace

// A text flag accepts any word, even an empty one. A boolean must match a table entry exactly, so
// "yes" or "tRuE" fails and leaves the value and changed_ untouched.
Result<void> Flag::Set(std::string_view value) {
  if (kind_ == FlagKind::kText) {
    text_value_ = std::string(value);
    changed_ = true;
    return {};
  }
  for (const BoolWord& w : kBoolWords) {
    if (w.word == value) {
      bool_value_ = w.value;
      changed_ = true;
      return {};
    }
  }
  return Unexpected(MakeError("invalid argument " + text::Quote(value) + " for " +
                              text::Quote(DisplayName()) + " flag: not a boolean value"));
}

std::string Flag::DisplayName() const {
  if (shorthand_ != 0) return std::string("-") + shorthand_ + ", --" + name_;
  return "--" + name_;
}

// Duplicate names are not rejected; Lookup returns the first flag added under a name.
Flag& FlagSet::AddBool(std::string name, char shorthand, std::string help) {
  flags_.push_back(
      std::make_unique<Flag>(FlagKind::kBool, std::move(name), shorthand, std::move(help)));
  return *flags_.back();
}

Flag& FlagSet::AddText(std::string name, char shorthand, std::string help) {
  flags_.push_back(
      std::make_unique<Flag>(FlagKind::kText, std::move(name), shorthand, std::move(help)));
  return *flags_.back();
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->Name() == name) return f.get();
  }
  return nullptr;
}

// Zero means "no shorthand", so it must not match the flags that lack one.
Flag* FlagSet::LookupShorthand(char c) const {
  if (c == 0) return nullptr;
  for (const auto& f : flags_) {
    if (f->Shorthand() == c) return f.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

// Example: Exactly(2) given three words yields "accepts 2 arg(s), received 3". The kNone error
// applies only to a root with subcommands; any other kNone command accepts every word.
Result<void> ArgRule::Check(const Command& cmd, const std::vector<std::string>& args) const {
  const int got = static_cast<int>(args.size());
  switch (kind_) {
    case Kind::kNone:
      if (cmd.Parent() == nullptr && !cmd.Commands().empty() && !args.empty()) {
        return Unexpected(MakeError("unknown command " + text::Quote(args[0]) + " for " +
                                    text::Quote(cmd.CommandPath()) +
                                    SuggestionBlock(cmd, args[0])));
      }
      return {};
    case Kind::kExactly:
      if (got == n_) return {};
      return Unexpected(
          MakeError("accepts " + std::to_string(n_) + " arg(s), received " + std::to_string(got)));
    case Kind::kAtMost:
      if (got <= n_) return {};
      return Unexpected(MakeError("accepts at most " + std::to_string(n_) + " arg(s), received " +
                                  std::to_string(got)));
    case Kind::kNoArgs:
      if (args.empty()) return {};
      return Unexpected(MakeError("unknown command " + text::Quote(args[0]) + " for " +
                                  text::Quote(cmd.CommandPath())));
    case Kind::kAny:
      return {};
  }
  return {};
}

// kNone is unbounded (-1) on a leaf but 0 when the command has subcommands, matching what Check
// rejects on a root.
int ArgRule::MaxArgs(const Command& cmd) const {
  switch (kind_) {
    case Kind::kNone:
      return cmd.Commands().empty() ? -1 : 0;
    case Kind::kExactly:
    case Kind::kAtMost:
      return n_;
    case Kind::kNoArgs:
      return 0;
    case Kind::kAny:
      return -1;
  }
  return 0;
}

Command::Command(std::string use_line) : use(std::move(use_line)) {}

// With no space, find gives npos and the whole use line is the name; an empty use line gives an
// empty name.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

// Recurses up to the root, giving for example "planwarden pre-apply".
std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  commands_.push_back(std::move(child));
  return *commands_.back();
}

void Command::AddAtExecution(std::unique_ptr<Command> child) {
  deferred_.push_back(std::move(child));
}

// The stable sort keeps commands with equal names in insertion order. Deferred ones are appended
// after sorting, in their own order; a second call would sort them in with the rest.
void Command::AttachDeferred() {
  std::stable_sort(commands_.begin(), commands_.end(),
                   [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  for (auto& c : deferred_) AddCommand(std::move(c));
  deferred_.clear();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  for (const auto& c : commands_) out.push_back(c.get());
  return out;
}

// Linear search; with duplicate names, the earlier command wins.
Command* Command::FindSubcommand(std::string_view name) const {
  for (const auto& c : commands_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

// An ancestor's local flags are never visible here, only its persistent ones.
Flag* Command::FindFlag(std::string_view name) const {
  if (Flag* f = local_.Lookup(name)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::FindShorthand(char c) const {
  if (Flag* f = local_.LookupShorthand(c)) return f;
  for (const Command* p = this; p != nullptr; p = p->parent_) {
    if (Flag* f = p->persistent_.LookupShorthand(c)) return f;
  }
  return nullptr;
}

// A name collected earlier shadows later ones, so local beats own persistent, which beats the
// ancestors'. A hidden flag is not collected, so it does not shadow a visible one of the same name
// further up.
std::vector<const Flag*> Command::VisibleFlags() const {
  std::vector<const Flag*> out;
  auto add = [&out](const FlagSet& set) {
    for (const Flag* f : set.All()) {
      bool shadowed = std::any_of(out.begin(), out.end(),
                                  [f](const Flag* g) { return g->Name() == f->Name(); });
      if (!shadowed && !f->hidden) out.push_back(f);
    }
  };
  add(local_);
  for (const Command* c = this; c != nullptr; c = c->parent_) add(c->persistent_);
  return out;
}

// The stable sort puts a local flag before a persistent flag of the same name.
std::vector<const Flag*> Command::OwnFlags() const {
  std::vector<const Flag*> out;
  for (const FlagSet* set : {&local_, &persistent_}) {
    for (const Flag* f : set->All()) {
      if (!f->hidden) out.push_back(f);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Flag* a, const Flag* b) { return a->Name() < b->Name(); });
  return out;
}

// If some visible flag already uses -h, help gets no shorthand at all.
Flag& Command::EnsureHelpFlag() {
  if (Flag* f = FindFlag("help")) return *f;
  char shorthand = FindShorthand('h') == nullptr ? 'h' : 0;
  return local_.AddBool("help", shorthand, "help for " + Name());
}

// Recursive: a command with no action counts only if some descendant is listed.
bool Command::IsAvailable() const {
  if (hidden) return false;
  return static_cast<bool>(action) || HasAvailableSubcommands();
}

bool Command::HasAvailableSubcommands() const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [](const auto& c) { return c->IsAvailable(); });
}

// The nearest layout found going upward is applied to this command, not to the one that owns the
// layout.
std::string Command::UsageString() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->usage_layout) return c->usage_layout(*this);
  }
  return UsageText(*this, nullptr);
}

std::string Command::HelpString() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->help_layout) return c->help_layout(*this);
  }
  return UsageString();
}

}  // namespace planwarden::cli

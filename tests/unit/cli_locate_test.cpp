// The locate scan and the suggestions, on planwarden's own tree.
#include <gtest/gtest.h>

#include "cli/app.h"
#include "cli/locate.h"

namespace planwarden::cli {
namespace {

// Hook stubs that ignore their arguments and return 0.
Hooks noHooks() {
  return {[](std::string_view, const std::string&, const std::string&, std::ostream&) {
            return types::Result<int>(0);
          },
          [](const std::vector<std::string>&, const std::string&, std::ostream&) {
            return types::Result<int>(0);
          }};
}

// Unlike the layout tests, this tree skips EnsureHelpFlag, so -h and --help are not defined flags
// here.
std::unique_ptr<Command> tree() {
  auto root = newRootCommand({"1.0.0", "7a8716c", "2026-04-01T09:27:13Z"}, noHooks());
  root->AttachDeferred();
  return root;
}

// Joins with "|" so that lists compare as one string. An empty vector gives "", and an empty
// element shows as nothing between two bars.
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i];
  return out;
}

struct LocateCase {
  std::vector<std::string> words;
  std::string command;        // command path
  std::string args;           // arguments joined by "|"
  std::string command_words;  // leftover command words joined by "|"
};

// The command is the deepest subcommand reached by exact name, and args are every word that was
// not taken as a command name. Boolean flags (-d, --debug=true, -dv) are skipped and the scan goes
// on. An undefined flag such as -x or -h stops the descent. A flag that takes a value (--dir, or
// -v on pre-plan) consumes the next word, so "pre-plan -v a b" leaves only b. Empty words are
// skipped.
TEST(Locate, FindsTheCommandAndItsArguments) {
  const std::vector<LocateCase> cases = {
      {{}, "planwarden", "", ""},
      {{"pre-plan", "a", "b"}, "planwarden pre-plan", "a|b", "a|b"},
      {{"-d", "pre-plan", "a"}, "planwarden pre-plan", "-d|a", "a"},
      {{"--debug", "lint"}, "planwarden lint", "--debug", ""},
      {{"-v", "pre-apply"}, "planwarden pre-apply", "-v", ""},
      {{"--debug=true", "lint"}, "planwarden lint", "--debug=true", ""},
      {{"-dv", "lint"}, "planwarden lint", "-dv", ""},
      {{"", "lint"}, "planwarden lint", "", ""},
      {{"pre-plan", "lint"}, "planwarden pre-plan", "lint", "lint"},
      {{"completion", "bash", "x"}, "planwarden completion bash", "x", "x"},
      {{"completion", "tcsh"}, "planwarden completion", "tcsh", "tcsh"},
      // Words taken by flags that take a value, or that are not defined.
      {{"--x", "pre-plan", "p", "in"}, "planwarden", "--x|pre-plan|p|in", "p|in"},
      {{"-x", "pre-plan"}, "planwarden", "-x|pre-plan", ""},
      {{"-h", "pre-plan"}, "planwarden", "-h|pre-plan", ""},
      {{"--help", "lint", "x"}, "planwarden", "--help|lint|x", "x"},
      {{"lint", "--dir", "pre-plan"}, "planwarden lint", "--dir|pre-plan", ""},
      {{"pre-plan", "-v", "a", "b"}, "planwarden pre-plan", "-v|a|b", "b"},
      {{"completion", "-h", "bash"}, "planwarden completion", "-h|bash", ""},
      // The scan ends at "--"; names match exactly.
      {{"--", "pre-plan"}, "planwarden", "--|pre-plan", ""},
      {{"lint", "--", "x"}, "planwarden lint", "--|x", ""},
      {{"Lint"}, "planwarden", "Lint", "Lint"},
      {{"pre"}, "planwarden", "pre", "pre"},
      {{"-"}, "planwarden", "-", ""},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto root = tree();
    Located loc = Locate(*root, c.words);
    EXPECT_EQ(loc.command->CommandPath(), c.command);
    EXPECT_EQ(join(loc.args), c.args);
    EXPECT_EQ(join(loc.command_words), c.command_words);
  }
}

// The root does have a subcommand with an empty name, yet an empty word never selects it.
TEST(Locate, EmptyNamedHelpCommandIsNeverReached) {
  auto root = tree();
  ASSERT_NE(root->FindSubcommand(""), nullptr);
  EXPECT_EQ(Locate(*root, {""}).command, root.get());
}

struct SuggestCase {
  std::string typed;
  std::vector<std::string> names;
};

// Matching ignores case. A name is suggested if it is a prefix match or a close spelling: lintxx
// finds lint, lintxxx does not. Results follow the candidate order that the empty input shows,
// with completion last, and hidden commands are never candidates.
TEST(Suggestions, EditDistanceOrPrefixInCandidateOrder) {
  const std::vector<SuggestCase> cases = {
      {"pre-plna", {"pre-plan"}},
      {"p", {"post-apply", "pre-apply", "pre-destroy", "pre-plan"}},
      {"pre-", {"pre-apply", "pre-destroy", "pre-plan"}},
      {"PRE-PLAN", {"pre-plan"}},
      {"lnt", {"lint"}},
      {"lintxx", {"lint"}},
      {"lintxxx", {}},
      {"completoin", {"completion"}},
      {"pre-destory", {"pre-destroy"}},
      {"xyz", {}},
      {"", {"lint", "post-apply", "pre-apply", "pre-destroy", "pre-plan", "completion"}},
      {"__sugges", {}},  // hidden commands are no candidates
      {"_", {}},
  };
  auto root = tree();
  for (const SuggestCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Suggestions(*root, c.typed), c.names);
  }
  // When nothing matches, the block is empty. Otherwise it is two newlines, a heading, and each
  // name on its own tab-indented line.
  EXPECT_EQ(SuggestionBlock(*root, "xyz"), "");
  EXPECT_EQ(SuggestionBlock(*root, "lnt"), "\n\nDid you mean this?\n\tlint\n");
}

}  // namespace
}  // namespace planwarden::cli

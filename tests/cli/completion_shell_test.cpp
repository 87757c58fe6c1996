// The completion scripts, loaded into real shells that ask the built
// executable for candidates. Each case runs in a directory holding a.yaml,
// b.json and the directory sub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "transcript.h"

namespace {

// PW_BINARY wins when set and non-empty; otherwise the compile-time PW_DEFAULT_BINARY is used.
// Callers use only its directory.
std::string binaryPath() {
  const char* bin = std::getenv("PW_BINARY");
  return bin != nullptr && *bin != '\0' ? bin : PW_DEFAULT_BINARY;
}

// Tries the three directories in this order and returns the first executable match, or "" when
// none has it; run turns "" into its "<no name>" marker.
std::string findShell(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string p = std::string(dir) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Lines of text in ascending order: shells show candidates sorted, and file
// names come in directory order.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ShellCompletion : public testing::Test {
 protected:
  // Every case sees exactly these three entries plus whatever a test adds. A failed ASSERT here
  // skips the test body.
  void SetUp() override {
    dir_ = transcript::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/a.yaml") << "x";
    std::ofstream(dir_ + "/b.json") << "{}";
    std::filesystem::create_directory(dir_ + "/sub");
  }
  // Removes the whole directory even when the test failed.
  void TearDown() override { transcript::RemoveTree(dir_); }

  // Runs `shell -c script` (with extra leading args) with the executable's
  // directory first on PATH, so the script finds it as "planwarden".
  std::string run(const std::string& shell, const std::vector<std::string>& opts,
                  const std::string& script) {
    const std::string path = findShell(shell);
    // The shell is not started at all; the fish and zsh tests check this prefix and skip, while a
    // bash test fails its comparison.
    if (path.empty()) return "<no " + shell + ">";
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.push_back("-c");
    argv.push_back(script);
    // When PATH is unset, "/usr/bin:/bin" follows the executable's directory.
    const char* old_path = std::getenv("PATH");
    const std::string bin_dir = std::filesystem::path(binaryPath()).parent_path().string();
    // HOME and both XDG directories point inside the temporary directory, so neither the shell nor
    // the program reads the user's configuration; RunProcess replaces any same-named inherited
    // entries.
    std::vector<std::string> env = {
        "PATH=" + bin_dir + ":" + (old_path ? old_path : "/usr/bin:/bin"), "HOME=" + dir_,
        "XDG_CONFIG_HOME=" + dir_ + "/.config", "XDG_DATA_HOME=" + dir_ + "/.data"};
    // No feeds are given, so the shell's stdin is /dev/null; a hung completion is killed after 60
    // seconds.
    const transcript::ProcessResult r =
        transcript::RunProcess(argv, dir_, env, std::chrono::seconds(60));
    EXPECT_TRUE(r.error.empty()) << r.error;
    // A non-zero status, including the 3 that bashProgram uses when loading the script fails, is
    // reported with the shell's stderr.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  std::string dir_;
};

struct BashCase {
  // Pasted unquoted into a bash array assignment, so '' is an empty word and = is a word of its
  // own.
  std::string words;  // COMP_WORDS as bash words; the last one is being completed
  // Expected COMPREPLY entries in any order; the test sorts them. Empty means no candidates.
  std::vector<std::string> reply;
};

const std::vector<BashCase> kBashCases = {
    {"planwarden pre",
     {"pre-apply  (Run pre-apply policy checks)", "pre-destroy  (Run pre-destroy policy checks)",
      "pre-plan  (Run pre-plan policy checks)"}},
    {"planwarden pre-p", {"pre-plan"}},
    {"planwarden ''",
     {"completion  (generate the autocompletion script for the specified shell)",
      "lint  (Lint policy file for potential issues)", "post-apply  (Run post-apply policy checks)",
      "pre-apply  (Run pre-apply policy checks)", "pre-destroy  (Run pre-destroy policy checks)",
      "pre-plan  (Run pre-plan policy checks)"}},
    {"planwarden __", {}},  // the request command is hidden
    {"planwarden pre-plan ''", {"a.yaml", "b.json", "sub"}},
    {"planwarden -d pre-plan a.yaml s", {"sub"}},
    {"planwarden pre-plan a.yaml b.json ''", {}},
    {"planwarden pre-plan -- -", {}},
    {"planwarden lint --dir ''", {"sub"}},
    {"planwarden lint --dir =", {"sub"}},  // typed "--dir="
    {"planwarden lint --dir = s", {"sub"}},
    {"planwarden lint --",
     {"--debug  (Enable debug mode)", "--dir  (Directory containing policy files to lint)",
      "--help  (help for lint)"}},
    {"planwarden lint --di", {"--dir"}},
    {"planwarden -",
     {"--debug  (Enable debug mode)", "--help  (help for planwarden)",
      "--version  (Print version information)", "-d  (Enable debug mode)",
      "-h  (help for planwarden)", "-v  (Print version information)"}},
    {"planwarden completion ''",
     {"bash  (generate the autocompletion script for bash)",
      "fish  (generate the autocompletion script for fish)",
      "powershell  (generate the autocompletion script for powershell)",
      "zsh  (generate the autocompletion script for zsh)"}},
    {"planwarden completion bash ''", {}},
};

// Loads the generated script through process substitution, fills COMP_WORDS and sets COMP_CWORD to
// the last index; for example, "planwarden pre" gives two words and COMP_CWORD 1. It then calls
// the completion function and prints one line per reply entry. With an empty reply nothing is
// printed, and sortedLines yields an empty vector.
std::string bashProgram(const std::string& load, const std::string& words,
                        const std::string& function = "__planwarden_complete") {
  return "source <(" + load +
         ") || exit 3\n"
         "COMP_WORDS=(" +
         words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n" + function +
         "\n"
         "(( ${#COMPREPLY[@]} )) && printf '%s\\n' \"${COMPREPLY[@]}\"\n"
         "exit 0\n";
}

TEST_F(ShellCompletion, BashCompletesCommandsFlagsAndFiles) {
  for (const BashCase& c : kBashCases) {
    SCOPED_TRACE(c.words);
    std::vector<std::string> want = c.reply;
    // Both sides must be sorted, because sortedLines sorts the shell's output.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(
        sortedLines(run("bash", {"--norc"}, bashProgram("planwarden completion bash", c.words))),
        want);
  }
}

TEST_F(ShellCompletion, BashWithoutDescriptionsOffersBareNames) {
  EXPECT_EQ(sortedLines(
                run("bash", {"--norc"},
                    bashProgram("planwarden completion bash --no-descriptions", "planwarden pre"))),
            (std::vector<std::string>{"pre-apply", "pre-destroy", "pre-plan"}));
}

// planwarden-test, beside planwarden, with the same machinery: the values of
// --rule come from the policy that --policy names, filtered by --stage.
TEST_F(ShellCompletion, BashCompletesRuleNamesOfPlanwardenTest) {
  // Two pre_plan rules and one pre_apply rule, so a --stage filter visibly changes the candidates.
  std::ofstream(dir_ + "/p.yaml")
      << "pre_plan:\n"
         "  - {name: kind, description: Kinds, condition: x, deny_message: m}\n"
         "  - {name: tags, description: Tags, condition: x, deny_message: m}\n"
         "pre_apply:\n"
         "  - {name: keys, description: Keys, condition: x, deny_message: m}\n";
  // These replies are already in ascending order because they are compared without sorting. As
  // with "pre-p" above, a single candidate comes back without its description.
  const std::vector<BashCase> cases = {
      {"planwarden-test eval --policy p.yaml --rule ''",
       {"keys  (Keys)", "kind  (Kinds)", "tags  (Tags)"}},
      {"planwarden-test eval --policy p.yaml --rule k", {"keys  (Keys)", "kind  (Kinds)"}},
      {"planwarden-test eval --policy p.yaml --stage pre_apply --rule k", {"keys"}},
      {"planwarden-test eval --policy missing.yaml --rule ''", {}},
      {"planwarden-test eval --stage pre_p", {"pre_plan"}},
  };
  for (const BashCase& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(sortedLines(run("bash", {"--norc"},
                              bashProgram("planwarden-test completion bash", c.words,
                                          "__planwarden_test_complete"))),
              c.reply);
  }
}

TEST_F(ShellCompletion, FishCompletesCommandsFlagsAndFiles) {
  // Each `complete -C` prints the candidates for one command line as name, tab and description.
  // The four outputs are concatenated, so they are compared as sorted lines.
  const std::string out = run("fish", {"--no-config"},
                              "planwarden completion fish | source\n"
                              "complete -C'planwarden pre'\n"
                              "complete -C'planwarden pre-plan '\n"
                              "complete -C'planwarden lint --dir=s'\n"
                              "complete -C'planwarden lint --d'\n");
  // rfind at position 0 is a prefix test for run's marker. run returned before its EXPECTs, so
  // skipping records no failure.
  if (out.rfind("<no ", 0) == 0) GTEST_SKIP() << "fish is not installed";
  EXPECT_EQ(sortedLines(out), sortedLines("pre-apply\tRun pre-apply policy checks\n"
                                          "pre-destroy\tRun pre-destroy policy checks\n"
                                          "pre-plan\tRun pre-plan policy checks\n"
                                          "a.yaml\nb.json\nsub/\n"
                                          "--dir=sub/\tDirectory\n"
                                          "--debug\tEnable debug mode\n"
                                          "--dir\tDirectory containing policy files to lint\n"));
}

// zsh completes only inside its line editor; here the completion system's
// functions are stand-ins that print what the script hands them.
TEST_F(ShellCompletion, ZshHandsCandidatesAndFileRequestsToTheCompletionSystem) {
  // _describe prints the elements of the array whose name is its last argument, using the (P)
  // indirection. The other stubs echo their arguments.
  const std::string stubs =
      "compdef() { print -r -- \"compdef $*\"; }\n"
      "_describe() { local name=${@[-1]}; print -rl -- \"${(@P)name}\"; }\n"
      "_files() { print -r -- \"_files $*\"; }\n"
      "compset() { print -r -- \"compset $*\"; }\n";
  // CURRENT is the 1-based index of the word being completed. The script is sourced again with
  // --no-descriptions before the fourth request.
  const std::string out = run("zsh", {"-f"},
                              stubs +
                                  "source <(planwarden completion zsh)\n"
                                  "words=(planwarden pre); CURRENT=2; _planwarden\n"
                                  "words=(planwarden pre-plan ''); CURRENT=3; _planwarden\n"
                                  "words=(planwarden lint --dir=s); CURRENT=3; _planwarden\n"
                                  "source <(planwarden completion zsh --no-descriptions)\n"
                                  "words=(planwarden completion z); CURRENT=3; _planwarden\n");
  if (out.rfind("<no ", 0) == 0) GTEST_SKIP() << "zsh is not installed";
  // Exact output in call order. Each source prints a compdef line. An empty argument list leaves
  // "_files " with a trailing space. "--dir=s" strips the "=" prefix and asks for directories
  // only. Without descriptions, _describe gets the bare "zsh".
  EXPECT_EQ(out,
            "compdef _planwarden planwarden\n"
            "pre-apply:Run pre-apply policy checks\n"
            "pre-destroy:Run pre-destroy policy checks\n"
            "pre-plan:Run pre-plan policy checks\n"
            "_files \n"
            "compset -P *=\n"
            "_files -/\n"
            "compdef _planwarden planwarden\n"
            "zsh\n");
}

}  // namespace

// planwarden's command tree run end to end in-process with stand-in actions:
// what the stage and lint commands hand to their actions, when debug mode is
// switched on, and how action outcomes become output and exit statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/app.h"
#include "cli/completion.h"
#include "types/debug.h"

namespace planwarden::cli {
namespace {

// One recorded action call, with the debug mode seen while it ran.
struct Call {
  std::string what;  // "stage <key> <policy> <input>" or "lint [args] dir=<dir>"
  bool debug = false;
};

// Stands in for the real actions: each hook records its call, writes action_output to the stream
// it is given and returns outcome.
struct Harness {
  std::vector<Call> calls;
  types::Result<int> outcome = 0;
  std::string action_output;

  Hooks hooks() {
    return {
        [this](std::string_view key, const std::string& policy, const std::string& input,
               std::ostream& out) {
          calls.push_back(
              {"stage " + std::string(key) + " " + policy + " " + input, types::DebugMode()});
          out << action_output;
          return outcome;
        },
        [this](const std::vector<std::string>& args, const std::string& dir, std::ostream& out) {
          std::string what = "lint [";
          // Arguments are joined by single spaces, so {"a", "b"} becomes "lint [a b] dir=".
          for (size_t i = 0; i < args.size(); ++i) what += (i ? " " : "") + args[i];
          calls.push_back({what + "] dir=" + dir, types::DebugMode()});
          out << action_output;
          return outcome;
        }};
  }

  std::string out, err;
  int run(const std::vector<std::string>& args) {
    // Debug mode is process-wide, so it is cleared before each run to keep runs independent.
    types::SetDebugMode(false);
    std::ostringstream o, e;
    const int status =
        Run(args, {"1.0.0", "7a8716c", "2026-04-01T09:27:13Z"}, Streams{o, e}, hooks());
    out = o.str();
    err = e.str();
    return status;
  }
};

class App : public testing::Test {
 protected:
  // Clears the process-wide debug mode so a failing test cannot leak it into the next.
  void TearDown() override { types::SetDebugMode(false); }
};

struct ActionCase {
  std::vector<std::string> args;
  std::string call;
  bool debug;
};

TEST_F(App, CommandsHandTheirArgumentsToTheActions) {
  // Command names reach the stage action with underscores. "--" turns the dash words after it into
  // positional arguments. "-d" or "--debug" in any position switches debug on, while
  // "--debug=false" leaves it off. "--dir=" passes an empty dir.
  const std::vector<ActionCase> cases = {
      {{"pre-plan", "p.yaml", "in.json"}, "stage pre_plan p.yaml in.json", false},
      {{"pre-apply", "p", "plan"}, "stage pre_apply p plan", false},
      {{"post-apply", "p", "state"}, "stage post_apply p state", false},
      {{"pre-destroy", "./p y", "-"}, "stage pre_destroy ./p y -", false},
      {{"pre-plan", "--", "-p", "--x"}, "stage pre_plan -p --x", false},
      {{"--debug", "pre-plan", "p.yaml", "in.json"}, "stage pre_plan p.yaml in.json", true},
      {{"pre-plan", "-d", "p.yaml", "in.json"}, "stage pre_plan p.yaml in.json", true},
      {{"pre-plan", "p.yaml", "in.json", "-d"}, "stage pre_plan p.yaml in.json", true},
      {{"pre-plan", "p.yaml", "in.json", "--debug=false"}, "stage pre_plan p.yaml in.json", false},
      {{"lint", "p.yaml"}, "lint [p.yaml] dir=", false},
      {{"lint"}, "lint [] dir=", false},
      {{"lint", "--dir", "d"}, "lint [] dir=d", false},
      {{"lint", "--dir=d", "extra", "-d"}, "lint [extra] dir=d", true},
      {{"lint", "--dir="}, "lint [] dir=", false},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Harness h;
    EXPECT_EQ(h.run(c.args), 0);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].what, c.call);
    EXPECT_EQ(h.calls[0].debug, c.debug);
    // The actions write nothing here, so both streams stay empty.
    EXPECT_EQ(h.out, "");
    EXPECT_EQ(h.err, "");
  }
}

// Each of these ends without running an action: a missing argument, help, an unknown flag, the
// completion command, or too many lint arguments. In each case "-d" must leave debug mode off.
TEST_F(App, DebugModeStaysOffWhenNoActionRuns) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"-d", "pre-plan", "only-one"},
                                             {"-d", "pre-plan", "--help"},
                                             {"-d", "--bogus"},
                                             {"-d", "completion"},
                                             {"-d", "lint", "a", "b"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Harness h;
    h.run(args);
    EXPECT_TRUE(h.calls.empty());
    EXPECT_FALSE(types::DebugMode());
  }
}

// A non-zero status from the action becomes the exit status, and its output goes to out unchanged.
TEST_F(App, ActionStatusIsTheExitStatus) {
  Harness h;
  h.outcome = 1;
  h.action_output = "Policy violations:\n";
  EXPECT_EQ(h.run({"pre-plan", "p", "i"}), 1);
  EXPECT_EQ(h.out, "Policy violations:\n");
  EXPECT_EQ(h.err, "");
}

// An action error gives status 1. out gets the action's own output followed by the message, and
// err gets "Error: " with the message and the usage of that command.
TEST_F(App, ActionErrorIsReportedOnBothStreamsWithTheUsage) {
  Harness h;
  h.outcome = types::Unexpected(
      types::Wrap("failed to load policy: ", types::MakeError("[CONFIG_FILE_READ] x")));
  h.action_output = "partial\n";
  EXPECT_EQ(h.run({"pre-apply", "p", "i"}), 1);
  EXPECT_EQ(h.out, "partial\nfailed to load policy: [CONFIG_FILE_READ] x\n");
  EXPECT_EQ(h.err,
            "Error: failed to load policy: [CONFIG_FILE_READ] x\n"
            "Usage:\n"
            "  planwarden pre-apply <policy-file> <tfplan-json-file> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for pre-apply\n"
            "\n");

  h.outcome = types::Unexpected(
      types::MakeError("requires a policy file argument when --dir is not specified"));
  h.action_output = "";
  EXPECT_EQ(h.run({"lint"}), 1);
  EXPECT_EQ(h.out, "requires a policy file argument when --dir is not specified\n");
  // Only a prefix is checked for lint, so err may continue after the usage.
  EXPECT_NE(h.err.find("Error: requires a policy file argument when --dir is not specified\n"
                       "Usage:\n  planwarden lint <policy-file> [flags]\n"),
            std::string::npos);
}

// A reply lists each candidate as name, tab and description, and ends with a directive line such
// as ":none". The full listing must hold no name containing "__", and --help must not mention the
// request command.
TEST_F(App, CompletionRequestRepliesWithCandidatesAndHidesItself) {
  Harness h;
  const std::string request(kCompletionRequestName);
  EXPECT_EQ(h.run({request, ":pre-p"}), 0);
  EXPECT_EQ(h.out, "pre-plan\tRun pre-plan policy checks\n:none\n");
  EXPECT_EQ(h.run({request, ":"}), 0);
  EXPECT_EQ(h.out.find("__"), std::string::npos);
  EXPECT_LE(request.size(), 11u);
  EXPECT_EQ(h.run({"--help"}), 0);
  EXPECT_EQ(h.out.find(request), std::string::npos);
}

struct ReplyCase {
  std::vector<std::string> request;
  std::string reply;
};

// In each request, the first word is ":" followed by the partial word being completed, and the
// rest are the words already typed. pre-plan asks for files until both of its arguments are given,
// and "--dir" asks for dirs. Finished, unknown or flag-only command lines get ":none". An empty
// request lists every visible command.
TEST_F(App, CompletionRepliesFollowTheCommandLine) {
  const std::vector<ReplyCase> cases = {
      {{":", "pre-plan"}, ":files\n"},
      {{":", "pre-plan", "a"}, ":files\n"},
      {{":", "pre-plan", "a", "b"}, ":none\n"},
      {{":", "pre-plan", "-d", "a", "--", "-b"}, ":none\n"},
      {{":x", "pre-plan", "--", "-a"}, ":files\n"},
      {{":-", "pre-plan", "--"}, ":files\n"},
      {{":", "lint", "--dir"}, ":dirs\n"},
      {{":--dir=sub", "lint"}, ":dirs\n"},
      {{":--debug=", "lint"}, ":none\n"},
      {{":", "lint", "--bogus"}, ":none\n"},
      {{":", "lint", "a"}, ":none\n"},
      {{":--v", "pre-plan"}, ":none\n"},
      {{":--v"}, "--version\tPrint version information\n:none\n"},
      {{":", "completion", "bash"}, ":none\n"},
      {{":l", "-d"}, "lint\tLint policy file for potential issues\n:none\n"},
      {{":", "--x"}, ":none\n"},
      {{":", "unknown"}, ":none\n"},
      {{},
       "lint\tLint policy file for potential issues\n"
       "post-apply\tRun post-apply policy checks\n"
       "pre-apply\tRun pre-apply policy checks\n"
       "pre-destroy\tRun pre-destroy policy checks\n"
       "pre-plan\tRun pre-plan policy checks\n"
       "completion\tgenerate the autocompletion script for the specified shell\n"
       ":none\n"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    Harness h;
    std::vector<std::string> args = {std::string(kCompletionRequestName)};
    args.insert(args.end(), c.request.begin(), c.request.end());
    EXPECT_EQ(h.run(args), 0);
    EXPECT_EQ(h.out, c.reply);
    // A completion request never runs an action.
    EXPECT_TRUE(h.calls.empty());
  }
}

}  // namespace
}  // namespace planwarden::cli

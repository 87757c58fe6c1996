/*
 * Assembles planwarden's command tree from a table of stage commands, a lint command and the
 * root's own version and debug flags, then hands it to Execute. Each stage and lint action
 * forwards its arguments to the matching function in Hooks, so tests can replace the work and keep
 * the parsing and help. The empty-named help command and the completion commands go in through
 * AddAtExecution, so they wait for the attach step instead of joining the regular subcommands now.
 * Run turns an error result into its message on the output stream and exit status 1.
 */
#include "cli/app.h"

#include <iostream>

#include "cli/completion.h"
#include "cli/execute.h"
#include "cli/help.h"
#include "cli/lint_action.h"
#include "cli/stage.h"
#include "text/workflow_fence.h"
#include "types/debug.h"

namespace planwarden::cli {

using types::Result;

namespace {

// Replaces each underscore with a hyphen, so the stage key pre_apply becomes the command word
// pre-apply.
std::string commandWord(std::string stage_key) {
  for (char& c : stage_key) {
    if (c == '_') c = '-';
  }
  return stage_key;
}

// The stage commands, in the order the command tree lists them.
struct StageCommand {
  const char* stage_key;
  const char* input_arg;
  const char* short_text;
};
// input_arg names the second positional argument in the usage line that createStageCmd builds.
constexpr StageCommand kStageCommands[] = {
    {"pre_plan", "tf-json-file", "Run pre-plan policy checks"},
    {"pre_apply", "tfplan-json-file", "Run pre-apply policy checks"},
    {"post_apply", "tfstate-json-file", "Run post-apply policy checks"},
    {"pre_destroy", "tfstate-json-file", "Run pre-destroy policy checks"},
};

// Relies on newRootCommand having added the version flag, since Lookup returns null otherwise.
// Without --version, the bare root writes its banner to out and its usage to err, and still exits
// 0.
Result<int> rootAction(const BuildInfo& info, Command& root, const Streams& io) {
  if (root.Flags().Lookup("version")->Bool()) {
    printVersion(io.out, info);
    return 0;
  }
  io.out << root.long_text << "\n\n";
  io.err << root.UsageString();
  return 0;
}

}  // namespace

Hooks DefaultHooks() { return Hooks{runStage, runLint}; }

std::unique_ptr<Command> createStageCmd(const std::string& stage_key, const std::string& input_arg,
                                        const std::string& short_text, const Hooks& hooks) {
  // The usage line is, for example, "pre-apply <policy-file> <tfplan-json-file>"; its first word
  // becomes the command name.
  auto cmd =
      std::make_unique<Command>(commandWord(stage_key) + " <policy-file> <" + input_arg + ">");
  cmd->short_text = short_text;
  cmd->args = ArgRule::Exactly(2);
  cmd->arg_hint = ValueHint::kFiles;
  // Copies stage_key and the hook into the lambda so the action does not depend on the caller's
  // strings; args[0] and args[1] rely on the Exactly(2) rule.
  cmd->action = [stage_key, stage = hooks.stage](Command&, const std::vector<std::string>& args,
                                                 const Streams& io) {
    return stage(stage_key, args[0], args[1], io.out);
  };
  return cmd;
}

std::unique_ptr<Command> createLinterCmd(const Hooks& hooks) {
  auto cmd = std::make_unique<Command>("lint <policy-file>");
  cmd->short_text = "Lint policy file for potential issues";
  cmd->args = ArgRule::AtMost(1);
  cmd->arg_hint = ValueHint::kFiles;
  Flag& dir = cmd->Flags().AddText("dir", 0, "Directory containing policy files to lint");
  dir.hint = ValueHint::kDirs;
  // Capturing the flag by reference is sound because FlagSet keeps each Flag in a unique_ptr, so
  // its address survives later additions; the action reads whatever value the run parsed.
  cmd->action = [&dir, lint = hooks.lint](Command&, const std::vector<std::string>& args,
                                          const Streams& io) {
    return lint(args, dir.Text(), io.out);
  };
  return cmd;
}

std::unique_ptr<Command> newRootCommand(const BuildInfo& info, const Hooks& hooks) {
  auto root = std::make_unique<Command>("planwarden [command] [flags]");
  root->long_text = bannerBlock(info);
  root->action = [info](Command& cmd, const std::vector<std::string>&, const Streams& io) {
    return rootAction(info, cmd, io);
  };
  // debug is a persistent flag of the root, and FindFlag walks up through ancestors' persistent
  // sets, so this lookup finds it from any subcommand.
  root->persistent_pre_run = [](Command& cmd) {
    types::SetDebugMode(cmd.FindFlag("debug")->Bool());
  };
  root->PersistentFlags().AddBool("debug", 'd', "Enable debug mode");
  root->Flags().AddBool("version", 'v', "Print version information");

  for (const StageCommand& c : kStageCommands) {
    root->AddCommand(createStageCmd(c.stage_key, c.input_arg, c.short_text, hooks));
  }
  root->AddCommand(createLinterCmd(hooks));

  // No help command: a hidden one with an empty name, which no word reaches.
  auto help = std::make_unique<Command>("");
  help->hidden = true;
  root->AddAtExecution(std::move(help));

  root->usage_layout = rootUsageLayout;
  root->help_layout = rootHelpLayout;
  // Only the subcommands attached so far get this layout; deferred commands are not in Commands()
  // yet, so unless they set their own, HelpString reaches the root's rootHelpLayout.
  for (Command* sub : root->Commands()) sub->help_layout = subcommandHelpLayout;

  // Flag errors are reported without the usage text.
  root->flag_error_hook = [](Command& cmd, types::Error err) {
    cmd.silence_usage = true;
    return err;
  };

  root->AddAtExecution(NewCompletionCommand());
  root->AddAtExecution(NewCompletionRequestCommand());
  return root;
}

int Run(const std::vector<std::string>& args, const BuildInfo& info, const Streams& io,
        const Hooks& hooks) {
  std::unique_ptr<Command> root = newRootCommand(info, hooks);
  Result<int> outcome = Execute(*root, args, io);
  // The error message passes through text::ForLog before it is written to io.out, and the run
  // exits with 1; otherwise the action's own status is returned.
  if (!outcome) {
    io.out << text::ForLog(outcome.error().message() + "\n");
    return 1;
  }
  return *outcome;
}

int Run(const std::vector<std::string>& args, const BuildInfo& info) {
  return Run(args, info, Streams{std::cout, std::cerr}, DefaultHooks());
}

}  // namespace planwarden::cli

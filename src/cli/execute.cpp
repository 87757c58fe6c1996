/*
 * Runs one command line. Execute attaches deferred commands, locates the target, and checks
 * leftover command words when the command has no argument rule. It then hands the rest to
 * runLocated, which parses flags, shows help or runs the action. Errors from either stage are
 * printed on io.err and returned, and a failure from runLocated also has its causes logged in
 * debug mode.
 */
#include "cli/execute.h"

#include "cli/locate.h"
#include "cli/parse_flags.h"
#include "text/workflow_fence.h"
#include "types/debug.h"

namespace planwarden::cli {

using types::Error;
using types::Result;
using types::Unexpected;

namespace {

// Only the nearest hook, starting at cmd itself, is applied; without any, the error is returned as
// it is.
Error flagError(Command& cmd, Error err) {
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->flag_error_hook) return c->flag_error_hook(cmd, std::move(err));
  }
  return err;
}

void runPreRun(Command& cmd) {
  // Only the nearest persistent pre-run runs, and it receives the located command, not the
  // ancestor that owns the hook.
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->persistent_pre_run) {
      c->persistent_pre_run(cmd);
      return;
    }
  }
}

Result<int> runLocated(Command& cmd, const std::vector<std::string>& args, const Streams& io) {
  std::vector<std::string> positional = args;
  // Raw commands get every word as a positional argument, including words starting with "-".
  if (!cmd.raw_args) {
    const Flag& help = cmd.EnsureHelpFlag();
    Result<std::vector<std::string>> parsed = ParseFlags(cmd, args);
    if (!parsed) return Unexpected(flagError(cmd, parsed.error()));
    positional = std::move(*parsed);
    // Help is checked only after a successful parse, so a bad flag next to --help still fails.
    if (help.Bool()) {
      io.out << cmd.HelpString();
      return 0;
    }
  }
  if (!cmd.action) {
    io.out << cmd.HelpString();
    return 0;
  }
  // The argument rule runs after the help checks, so --help with wrong positional arguments still
  // prints help.
  if (auto ok = cmd.args.Check(cmd, positional); !ok) return Unexpected(ok.error());
  runPreRun(cmd);
  return cmd.action(cmd, positional, io);
}

}  // namespace

Result<int> Execute(Command& root, const std::vector<std::string>& args, const Streams& io) {
  // Must come before Locate so that commands added for execution can be found.
  root.AttachDeferred();
  Located loc = Locate(root, args);
  Command& cmd = *loc.command;
  if (cmd.args.IsNone()) {
    if (auto ok = cmd.args.Check(cmd, loc.command_words); !ok) {
      io.err << "Error: " << ok.error().message() << "\n"
             << "Run '" << cmd.CommandPath() << " --help' for usage.\n";
      return Unexpected(ok.error());
    }
  }
  Result<int> outcome = runLocated(cmd, loc.args, io);
  if (!outcome) {
    // In debug mode the chain of causes, which the message leaves out.
    types::DebugLogCause(outcome.error());
    // A message can quote the policy or the plan.
    io.err << text::ForLog("Error: " + outcome.error().message() + "\n");
    if (!cmd.silence_usage) io.err << cmd.UsageString() << "\n";
  }
  return outcome;
}

}  // namespace planwarden::cli

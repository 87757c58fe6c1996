#include "testrunner/app.h"

#include "cli/completion.h"
#include "cli/execute.h"
#include "cli/layout.h"
#include "testrunner/eval.h"
#include "testrunner/suite.h"

namespace planwarden::testrunner {

namespace {

using cli::Command;
using cli::Flag;
using cli::Streams;
using types::Result;

constexpr const char* kLongText =
    "planwarden-test runs the cases of policy test files (*_test.yaml). Each case\n"
    "gives a policy a document and says which rules must fail, or which error must\n"
    "end the stage; a case passes exactly when planwarden would do what it says.\n"
    "With no path, every test file under the current directory runs. After the\n"
    "cases of a policy it lists the rules no case saw failing or passing, and the\n"
    "field references whose key no document held. Under a failed case it traces\n"
    "why each rule whose verdict differs came out as it did, briefly or, with\n"
    "--explain, in full; --watch reruns the cases a change of their files concerns.";

constexpr const char* kEvalLongText =
    "Runs one template text, or the condition of one rule of a policy, on a JSON\n"
    "document, with planwarden's functions and its 30-second limit, and prints the\n"
    "output as it is. Standard error tells the field references that found no key\n"
    "and, for a rule, whether it passes and its deny message.";

std::string toolHelp(const Command& cmd) {
  std::string text = cmd.long_text.empty() ? cmd.short_text : cmd.long_text;
  return text + "\n\n" + cli::UsageText(cmd, {});
}

std::unique_ptr<Command> newEvalCommand() {
  auto cmd = std::make_unique<Command>("eval <json-file>");
  cmd->short_text = "Run one template or one rule's condition on a document";
  cmd->long_text = kEvalLongText;
  cmd->args = cli::ArgRule::Exactly(1);
  // Its errors are about the template or the files, not the command line.
  cmd->silence_usage = true;
  cmd->arg_hint = cli::ValueHint::kFiles;
  Flag& text = cmd->Flags().AddText("template", 't', "Template text to run");
  text.type_word = "string";
  Flag& policy = cmd->Flags().AddText("policy", 0, "Policy file holding the rule");
  policy.type_word = "string";
  policy.hint = cli::ValueHint::kFiles;
  Flag& rule = cmd->Flags().AddText("rule", 0, "Name of the rule whose condition runs");
  rule.type_word = "string";
  cmd->action = [&text, &policy, &rule](Command&, const std::vector<std::string>& args,
                                        const Streams& io) {
    return RunEval({text.Text(), policy.Text(), rule.Text(), args[0]}, io.out, io.err);
  };
  return cmd;
}

Result<int> runAction(const cli::BuildInfo& info, Command& root,
                      const std::vector<std::string>& args, const Streams& io) {
  if (root.Flags().Lookup("version")->Bool()) {
    io.out << "planwarden-test from " << cli::getVersionString(info) << "\n";
    return 0;
  }
  SuiteOptions options;
  options.paths = args;
  options.require_coverage = root.Flags().Lookup("require-coverage")->Bool();
  options.junit_path = root.Flags().Lookup("junit")->Text();
  options.explain = root.Flags().Lookup("explain")->Bool();
  const std::string& pattern = root.Flags().Lookup("run")->Text();
  if (!pattern.empty()) {
    auto re = regex::Regex::Compile(pattern);
    if (!re) {
      return types::Unexpected(types::MakeError("invalid --run pattern: " + re.error().message()));
    }
    options.select = *re;
  }
  if (root.Flags().Lookup("watch")->Bool()) return WatchSuite(options, io.out);
  return RunSuite(options, io.out);
}

}  // namespace

std::unique_ptr<Command> NewToolCommand(const cli::BuildInfo& info) {
  auto root = std::make_unique<Command>("planwarden-test [path...]");
  root->short_text = "Run the test cases of planwarden policies";
  root->long_text = kLongText;
  root->args = cli::ArgRule::Any();
  root->arg_hint = cli::ValueHint::kFiles;
  root->Flags().AddBool("version", 'v', "Print version information");
  Flag& run = root->Flags().AddText(
      "run", 0, "Run only the cases whose name matches this regular expression");
  run.type_word = "string";
  root->Flags().AddBool("require-coverage", 0,
                        "Fail on a rule no case saw failing or passing, or a field no input held");
  root->Flags().AddBool("explain", 0,
                        "Trace in full why each rule of a failed case passed or failed");
  root->Flags().AddBool("watch", 0,
                        "Rerun the cases a change of their files concerns; print what changed");
  Flag& junit = root->Flags().AddText("junit", 0, "Write a JUnit XML report to this file");
  junit.type_word = "string";
  junit.hint = cli::ValueHint::kFiles;
  root->action = [info](Command& cmd, const std::vector<std::string>& args, const Streams& io) {
    return runAction(info, cmd, args, io);
  };
  root->AddCommand(newEvalCommand());
  root->help_layout = toolHelp;
  root->flag_error_hook = [](Command& cmd, types::Error err) {
    cmd.silence_usage = true;
    return err;
  };
  root->AddAtExecution(cli::NewCompletionCommand());
  root->AddAtExecution(cli::NewCompletionRequestCommand());
  return root;
}

int RunTool(const std::vector<std::string>& args, const cli::BuildInfo& info, const Streams& io) {
  std::unique_ptr<Command> root = NewToolCommand(info);
  Result<int> outcome = cli::Execute(*root, args, io);
  return outcome ? *outcome : 1;
}

}  // namespace planwarden::testrunner

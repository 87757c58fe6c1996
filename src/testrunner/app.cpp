/*
 * Builds planwarden-test's command tree and runs one command line on it. The root command turns
 * its flags into SuiteOptions and runs the suite once or in watch mode; eval and fixture copy
 * their flag values into request structs for RunEval and RunFixture, and the completion commands
 * are added last. Each action reads flag values only when it runs, through the Flag references
 * kept from when the flags were added.
 */
#include "testrunner/app.h"

#include "cli/completion.h"
#include "cli/execute.h"
#include "cli/layout.h"
#include "testrunner/complete.h"
#include "testrunner/eval.h"
#include "testrunner/fixture.h"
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
    "and, for a rule, whether it passes and its deny message; the exit status is 1\n"
    "when the rule fails, as the stage's would be. With --case, the argument is a\n"
    "test file and the document is that case's input; the case's policy and stage\n"
    "apply unless --policy or --stage say otherwise.";

// Used as the root's help layout: the long text when there is one, else the short text, then a
// blank line and the usage text cli::UsageText builds.
std::string toolHelp(const Command& cmd) {
  std::string text = cmd.long_text.empty() ? cmd.short_text : cmd.long_text;
  return text + "\n\n" + cli::UsageText(cmd, {});
}

// Adds a text flag with the type word "string" and a completion hint; the returned reference is
// what the action reads the value through when it runs.
Flag& addText(Command& cmd, std::string name, char shorthand, std::string help,
              cli::ValueHint hint = cli::ValueHint::kNone) {
  Flag& f = cmd.Flags().AddText(std::move(name), shorthand, std::move(help));
  f.type_word = "string";
  f.hint = hint;
  return f;
}

std::unique_ptr<Command> newEvalCommand() {
  auto cmd = std::make_unique<Command>("eval <json-file | test-file>");
  cmd->short_text = "Run one template or one rule's condition on a document";
  cmd->long_text = kEvalLongText;
  // The one argument is the JSON document, or the test file when --case is given; the action
  // relies on this when it reads args[0].
  cmd->args = cli::ArgRule::Exactly(1);
  // Its errors are about the template or the files, not the command line.
  cmd->silence_usage = true;
  cmd->arg_hint = cli::ValueHint::kFiles;
  Flag& text = addText(*cmd, "template", 't', "Template text to run");
  Flag& text_file =
      addText(*cmd, "template-file", 0, "File holding the template to run (-: standard input)",
              cli::ValueHint::kFiles);
  Flag& policy = addText(*cmd, "policy", 0, "Policy file holding the rule", cli::ValueHint::kFiles);
  Flag& rule = addText(*cmd, "rule", 0, "Name of the rule whose condition runs");
  Flag& stage =
      addText(*cmd, "stage", 0, "Stage of the rule (pre_plan, pre_apply, post_apply, pre_destroy)");
  Flag& test_case =
      addText(*cmd, "case", 0, "Name of the case of the test file whose document runs");
  // Completion of --rule uses the values --policy and --stage hold when the candidates are asked
  // for, through pointers to those flags; with no policy the list is empty.
  rule.values = [p = &policy, s = &stage](const Command&) {
    return RuleCandidates(p->Text(), s->Text());
  };
  stage.values = [](const Command&) { return StageCandidates(); };
  // An empty text stands for a flag not given: RunEval's checks read it that way, and with --case
  // they fill an empty --policy and --stage from the test file.
  cmd->action = [&](Command&, const std::vector<std::string>& args, const Streams& io) {
    EvalRequest req;
    req.template_text = text.Text();
    req.template_file = text_file.Text();
    req.policy_path = policy.Text();
    req.rule = rule.Text();
    req.stage = stage.Text();
    req.input_path = args[0];
    req.case_name = test_case.Text();
    return RunEval(req, io.out, io.err);
  };
  return cmd;
}

constexpr const char* kFixtureLongText =
    "Writes a minimal document cut from a Terraform plan or state: the resources at\n"
    "the addresses given (and, with --policy, those that the deny messages of the\n"
    "stage's failing rules name), in each place the plan holds them, with the keys\n"
    "that locate them. Every value that before_sensitive, after_sensitive or\n"
    "sensitive_values mark, and every value of a key named like a secret (password,\n"
    "secret, token, private_key, access_key, api_key, ...), becomes a stand-in of\n"
    "its type: \"REDACTED\", 0 or false; nulls and unknown markers stay. With\n"
    "--case it writes a case for a test file's cases list instead of JSON.";

std::unique_ptr<Command> newFixtureCommand() {
  auto cmd = std::make_unique<Command>("fixture <plan-file> [address...]");
  cmd->short_text = "Cut a redacted test document from a real plan";
  cmd->long_text = kFixtureLongText;
  // Any count passes here, so a missing plan file reaches the action, which returns its own error
  // with the usage silenced below.
  cmd->args = cli::ArgRule::Any();
  cmd->silence_usage = true;
  cmd->arg_hint = cli::ValueHint::kFiles;
  Flag& policy =
      addText(*cmd, "policy", 0, "Also keep the resources this policy's failing rules name",
              cli::ValueHint::kFiles);
  Flag& stage = addText(*cmd, "stage", 0, "Stage of the policy whose rules run");
  Flag& test_case = addText(*cmd, "case", 0, "Write a test case of this name instead of JSON");
  stage.values = [](const Command&) { return StageCandidates(); };
  cmd->action = [&](Command&, const std::vector<std::string>& args,
                    const Streams& io) -> Result<int> {
    if (args.empty()) return types::Unexpected(types::MakeError("fixture needs a plan file"));
    FixtureRequest req;
    req.plan_path = args[0];
    // Every argument after the plan file is a resource address; `fixture plan.json` leaves
    // addresses empty.
    req.addresses.assign(args.begin() + 1, args.end());
    req.policy_path = policy.Text();
    req.stage = stage.Text();
    req.case_name = test_case.Text();
    return RunFixture(req, io.out);
  };
  return cmd;
}

// --version wins over paths and every other flag. Each name looked up here is added in
// NewToolCommand, so the lookups are expected to find a flag.
Result<int> runAction(const cli::BuildInfo& info, Command& root,
                      const std::vector<std::string>& args, const Streams& io) {
  if (root.Flags().Lookup("version")->Bool()) {
    io.out << "planwarden-test from " << cli::getVersionString(info) << "\n";
    return 0;
  }
  SuiteOptions options;
  options.paths = args;
  options.require_coverage = root.Flags().Lookup("require-coverage")->Bool();
  options.fail_on_unknown = root.Flags().Lookup("fail-on-unknown")->Bool();
  options.junit_path = root.Flags().Lookup("junit")->Text();
  options.explain = root.Flags().Lookup("explain")->Bool();
  // An empty --run selects every case; otherwise the pattern is compiled once here, and a bad one
  // ends with an error before the suite is run.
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
  // run and junit are added directly, so they get the "string" type word by hand, as addText gives
  // the subcommands' text flags.
  Flag& run = root->Flags().AddText(
      "run", 0, "Run only the cases whose name matches this regular expression");
  run.type_word = "string";
  root->Flags().AddBool("require-coverage", 0,
                        "Fail on a rule no case saw failing or passing, or a field no input held");
  root->Flags().AddBool("fail-on-unknown", 0,
                        "Fail on a rule that read a value Terraform leaves unknown until apply");
  root->Flags().AddBool("explain", 0,
                        "Trace in full why each rule of a failed case passed or failed");
  root->Flags().AddBool("watch", 0,
                        "Rerun the cases a change of their files concerns; print what changed");
  Flag& junit = root->Flags().AddText("junit", 0, "Write a JUnit XML report to this file");
  junit.type_word = "string";
  junit.hint = cli::ValueHint::kFiles;
  // info is captured by value, so the action does not depend on the caller's BuildInfo outliving
  // this call.
  root->action = [info](Command& cmd, const std::vector<std::string>& args, const Streams& io) {
    return runAction(info, cmd, args, io);
  };
  root->AddCommand(newEvalCommand());
  root->AddCommand(newFixtureCommand());
  root->help_layout = toolHelp;
  // A flag error comes back unchanged, but with silence_usage set on the command first, as eval
  // and fixture set it for all their errors.
  root->flag_error_hook = [](Command& cmd, types::Error err) {
    cmd.silence_usage = true;
    return err;
  };
  root->AddAtExecution(cli::NewCompletionCommand());
  root->AddAtExecution(cli::NewCompletionRequestCommand());
  return root;
}

// Each call builds a fresh tree, so flag values never carry over between calls. An error from
// Execute becomes exit status 1; otherwise the action's own status stands, such as 1 from eval
// when the rule fails.
int RunTool(const std::vector<std::string>& args, const cli::BuildInfo& info, const Streams& io) {
  std::unique_ptr<Command> root = NewToolCommand(info);
  Result<int> outcome = cli::Execute(*root, args, io);
  return outcome ? *outcome : 1;
}

}  // namespace planwarden::testrunner

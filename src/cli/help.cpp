/*
 * Supplies planwarden's help and usage layouts on top of the shared building blocks in layout.h.
 * Usage texts list subcommands in lifecycle order through customSortCommands. The root help lists
 * them by name and wraps them in fixed text about the stages and examples.
 */
#include "cli/help.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "cli/layout.h"

namespace planwarden::cli {

namespace {

constexpr std::array<std::string_view, 5> kLifecycleOrder = {"pre-plan", "pre-apply", "post-apply",
                                                             "pre-destroy", "lint"};

// A name not in kLifecycleOrder gets its size, 5, so it sorts after every lifecycle command.
size_t indexOf(std::string_view name) {
  auto it = std::find(kLifecycleOrder.begin(), kLifecycleOrder.end(), name);
  return static_cast<size_t>(it - kLifecycleOrder.begin());
}

constexpr std::string_view kStagesText =
    "Planwarden runs at different stages of the Terraform lifecycle:\n"
    "  - pre-plan:    Validates configuration before planning\n"
    "  - pre-apply:   Validates planned changes before applying\n"
    "  - post-apply:  Validates state after applying changes\n"
    "  - pre-destroy: Validates before destroying resources\n"
    "\n";

constexpr std::string_view kExamplesText =
    "Examples:\n"
    "  # Run pre-plan checks\n"
    "  planwarden pre-plan policy.yaml config.json\n"
    "\n"
    "  # Run pre-apply checks\n"
    "  planwarden pre-apply policy.yaml planfile.json\n";

constexpr std::string_view kDocsAddress = "https://planwarden.example/docs";

void sortByName(std::vector<Command*>& cmds) {
  std::stable_sort(cmds.begin(), cmds.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
}

}  // namespace

std::vector<Command*>& customSortCommands(std::vector<Command*>& cmds) {
  // The stable sort keeps names outside the list, which all share index 5, in their incoming
  // order; example: [lint, zeta, pre-plan, alpha] becomes [pre-plan, lint, zeta, alpha].
  std::stable_sort(cmds.begin(), cmds.end(), [](const Command* a, const Command* b) {
    return indexOf(a->Name()) < indexOf(b->Name());
  });
  return cmds;
}

std::string rootUsageLayout(const Command& cmd) {
  return UsageText(cmd, [](std::vector<Command*>& cmds) { customSortCommands(cmds); });
}

std::string rootHelpLayout(const Command& cmd) {
  // The banner comes from the root's long text even when this layout serves another command, while
  // the "Use ..." line names cmd's own path.
  std::string out = cmd.Root().long_text + "\n\n\n";
  out += kStagesText;
  out +=
      "Use \"" + cmd.CommandPath() + " [command] --help\" for more information about a command.\n";
  out += "\n";
  out += kExamplesText;
  out += "\nFor detailed documentation, visit: " + std::string(kDocsAddress) + "\n";
  // A line holding only a tab separates the fixed text from the command and flag sections.
  out += "\t\n";
  if (cmd.HasAvailableSubcommands())
    out += "Available Commands:\n" + CommandLines(cmd, sortByName) + "\n";
  if (!cmd.OwnFlags().empty()) out += "Flags:\n" + FlagList(cmd) + "\n";
  return out;
}

std::string subcommandHelpLayout(const Command& cmd) {
  // Unlike UsageText, the usage line is not indented; FlagList ends without a newline, so the
  // final "\n" closes the last flag line, or adds one more empty line when there are no flags.
  std::string out = "Usage:\n" + UseLine(cmd) + "\n\n";
  if (!cmd.OwnFlags().empty()) out += "Flags:\n" + FlagList(cmd);
  out += "\n";
  return out;
}

}  // namespace planwarden::cli

// Version and build-time texts, the banner, command ordering and the layout
// building blocks. The full texts with default settings are in the
// transcripts (tests/cli/cases).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "cli/app.h"
#include "cli/help.h"
#include "cli/layout.h"
#include "cli/version.h"

namespace planwarden::cli {
namespace {

// Sets TZ for one test and restores it.
class ZoneScope {
 public:
  // Records whether TZ was set as well as its value, so the destructor can tell an unset variable
  // from an empty one. tzset makes the C library re-read TZ, so local-time conversions in the test
  // see the new zone at once.
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts back the exact earlier state: the old value if TZ had one, otherwise no TZ at all. tzset
  // runs again so later tests do not inherit this test's zone.
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells "TZ absent" apart from "TZ set to an empty string", which old_ alone cannot do.
  bool had_ = false;
  std::string old_;
};

struct TimeCase {
  std::string in;
  std::string out;
};

// Under UTC, a valid stamp keeps its own wall-clock time and drops seconds and any fraction.
// 23:59:59.5+02:00 prints as 23:59 +0200, not converted to UTC. An offset equal to the local one
// (+00:00 here) prints as UTC; other offsets print as ±HHMM. Impossible dates give the zero time:
// 1900 is no leap year, 2000 is. So do out-of-range fields, a lowercase t or z, a missing zone or
// seconds, an offset without a colon, trailing text or a signed year. Year 0000 is accepted.
TEST(FormatBuildTime, ParsesRFC3339AndFallsBackToTheZeroTime) {
  ZoneScope zone("UTC");
  const std::string zero = "0001-01-01 00:00 UTC";
  const std::vector<TimeCase> cases = {
      {"2026-04-01T09:27:13Z", "2026-04-01 09:27 UTC"},
      {"2026-04-01T09:27:13.123456789Z", "2026-04-01 09:27 UTC"},
      {"2026-12-31T23:59:59.5+02:00", "2026-12-31 23:59 +0200"},
      {"2026-04-01T09:27:13-05:30", "2026-04-01 09:27 -0530"},
      {"2026-04-01T09:27:13+00:00", "2026-04-01 09:27 UTC"},  // the local zone's offset
      {"2024-02-29T00:00:00Z", "2024-02-29 00:00 UTC"},
      {"2000-02-29T00:00:00Z", "2000-02-29 00:00 UTC"},
      {"0000-01-01T00:00:00Z", "0000-01-01 00:00 UTC"},
      {"not-a-time", zero},
      {"", zero},
      {"2026-02-29T00:00:00Z", zero},
      {"1900-02-29T00:00:00Z", zero},
      {"2026-04-31T00:00:00Z", zero},
      {"2026-13-01T00:00:00Z", zero},
      {"2026-04-01T24:00:00Z", zero},
      {"2026-04-01T09:60:00Z", zero},
      {"2026-04-01T09:27:60Z", zero},
      {"2026-04-01 09:27:13Z", zero},
      {"2026-04-01t09:27:13Z", zero},
      {"2026-04-01T09:27:13", zero},
      {"2026-04-01T09:27:13z", zero},
      {"2026-04-01T09:27:13.Z", zero},
      {"2026-04-01T09:27Z", zero},
      {"2026-04-01T09:27:13+0200", zero},
      {"2026-04-01T09:27:13+24:00", zero},
      {"2026-04-01T09:27:13+02:60", zero},
      {"2026-04-01T09:27:13Z ", zero},
      {"+026-04-01T09:27:13Z", zero},
  };
  // All cases share one EXPECT, so SCOPED_TRACE tags each failure with the input that caused it.
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(formatBuildTime(c.in), c.out);
  }
}

// The abbreviation depends on the offset in force on that date. In Berlin, +02:00 in April and
// +01:00 in January match the local offset, so they print CEST and CET. +01:00 in April and +00:00
// do not match and print as numbers. Z still prints UTC.
TEST(FormatBuildTime, UsesTheLocalAbbreviationWhenTheOffsetIsTheLocalOne) {
  ZoneScope zone("Europe/Berlin");
  EXPECT_EQ(formatBuildTime("2026-04-01T09:27:13+02:00"), "2026-04-01 09:27 CEST");
  EXPECT_EQ(formatBuildTime("2026-01-15T10:00:00+01:00"), "2026-01-15 10:00 CET");
  EXPECT_EQ(formatBuildTime("2026-04-01T09:27:13+01:00"), "2026-04-01 09:27 +0100");
  EXPECT_EQ(formatBuildTime("2026-04-01T09:27:13+00:00"), "2026-04-01 09:27 +0000");
  EXPECT_EQ(formatBuildTime("2026-04-01T09:27:13Z"), "2026-04-01 09:27 UTC");
}

struct VersionCase {
  BuildInfo info;
  std::string line;
  std::string short_line;
};

// The long form is the name, the version, the commit cut to seven characters in parentheses, and
// the formatted time. So 0123456789ab becomes 0123456, while abc stays as it is. The short form
// drops the name and the commit. Empty fields go in as they are, which gives the double space and
// "()". printVersion writes the long line plus exactly one newline.
TEST(Version, LineAndShortForm) {
  ZoneScope zone("UTC");
  const std::vector<VersionCase> cases = {
      {{"1.0.0", "7a8716c", "2026-04-01T09:27:13Z"},
       "PlanWarden 1.0.0 (7a8716c) 2026-04-01 09:27 UTC",
       "1.0.0 2026-04-01 09:27 UTC"},
      {{"2.1.0-rc1", "0123456789ab", "2026-04-01T09:27:13Z"},
       "PlanWarden 2.1.0-rc1 (0123456) 2026-04-01 09:27 UTC",
       "2.1.0-rc1 2026-04-01 09:27 UTC"},
      {{"1.0.0", "abc", "bad"},
       "PlanWarden 1.0.0 (abc) 0001-01-01 00:00 UTC",
       "1.0.0 0001-01-01 00:00 UTC"},
      {{"", "", ""}, "PlanWarden  () 0001-01-01 00:00 UTC", " 0001-01-01 00:00 UTC"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(getVersionString(c.info), c.line);
    EXPECT_EQ(getShortVersionString(c.info), c.short_line);
    std::ostringstream out;
    printVersion(out, c.info);
    EXPECT_EQ(out.str(), c.line + "\n");
  }
}

// The block has exactly ten lines. The five art lines are each non-empty, at most 48 bytes, and
// have no trailing space. Then come a blank line, the tagline, a 46-dash rule indented by two, a
// line checked only for its indent, and the version line in short form. The block has no final
// newline.
TEST(Banner, FiveArtLinesThenTheFixedLines) {
  const BuildInfo info{"3.4.5", "deadbeefcafe", "2026-04-01T09:27:13Z"};
  std::vector<std::string> lines;
  std::istringstream in(bannerBlock(info));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_LE(lines[i].size(), 48u) << lines[i];
    EXPECT_FALSE(lines[i].empty());
    EXPECT_NE(lines[i].back(), ' ');
  }
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "  Policy Enforcement for Terraform");
  EXPECT_EQ(lines[7], "  " + std::string(46, '-'));
  EXPECT_EQ(lines[8].substr(0, 2), "  ");
  EXPECT_EQ(lines[9], "  Version: 3.4.5 2026-04-01 09:27 UTC");
  EXPECT_NE(bannerBlock(info).back(), '\n');
}

// Turns a command list into its names in order, so orderings can be compared as plain vectors.
std::vector<std::string> names(const std::vector<Command*>& cmds) {
  std::vector<std::string> out;
  for (const Command* c : cmds) out.push_back(c->Name());
  return out;
}

// The output puts pre-plan, pre-apply, post-apply, pre-destroy first and then lint, whatever their
// input positions. So lint ends up ahead of zeta, even though zeta came first in the input. The
// rest (zeta, completion and the empty name) keep their relative input order.
TEST(CustomSortCommands, LifecycleOrderThenTheRestInTheirOrder) {
  std::vector<std::unique_ptr<Command>> owned;
  std::vector<Command*> cmds;
  for (const char* n :
       {"zeta", "completion", "lint", "pre-plan", "", "pre-destroy", "post-apply", "pre-apply"}) {
    owned.push_back(std::make_unique<Command>(n));
    cmds.push_back(owned.back().get());
  }
  // The sort works in place on its argument and returns that same vector, which the address check
  // confirms.
  std::vector<Command*>& sorted = customSortCommands(cmds);
  EXPECT_EQ(&sorted, &cmds);
  EXPECT_EQ(names(cmds),
            (std::vector<std::string>{"pre-plan", "pre-apply", "post-apply", "pre-destroy", "lint",
                                      "zeta", "completion", ""}));
}

// Hook stubs that ignore their arguments and return 0, so the root command can be built without
// real hook behaviour.
Hooks noHooks() {
  return {[](std::string_view, const std::string&, const std::string&, std::ostream&) {
            return types::Result<int>(0);
          },
          [](const std::vector<std::string>&, const std::string&, std::ostream&) {
            return types::Result<int>(0);
          }};
}

// Builds the real root command with stub hooks. It then calls AttachDeferred and EnsureHelpFlag
// before any layout is measured.
std::unique_ptr<Command> tree() {
  auto root = newRootCommand({"1.0.0", "7a8716c", "2026-04-01T09:27:13Z"}, noHooks());
  root->AttachDeferred();
  root->EnsureHelpFlag();
  return root;
}

// Makes a command, visible or hidden, with a fixed short text and an action that returns 0.
std::unique_ptr<Command> withAction(const std::string& use, bool hidden) {
  auto c = std::make_unique<Command>(use);
  c->short_text = "extra command";
  c->hidden = hidden;
  c->action = [](Command&, const std::vector<std::string>&, const Streams&) {
    return types::Result<int>(0);
  };
  return c;
}

// The default tree pads to 11, the length of pre-destroy. Adding an 18-byte name widens the
// padding to 18 in both usage and help. pre-destroy is then followed by 18 - 11 + 1 = 8 spaces
// before its text.
TEST(NamePadding, LongestNameWidensBothCommandLists) {
  auto root = tree();
  EXPECT_EQ(NamePadding(*root), 11u);
  root->AddCommand(withAction("a-much-longer-name", false));  // 18 bytes
  EXPECT_EQ(NamePadding(*root), 18u);
  const std::string usage = root->UsageString();
  const std::string help = root->HelpString();
  for (const std::string* text : {&usage, &help}) {
    EXPECT_NE(text->find("\n  pre-destroy        Run pre-destroy policy checks\n"),
              std::string::npos);
    EXPECT_NE(text->find("\n  a-much-longer-name extra command\n"), std::string::npos);
  }
  // Usage: lifecycle order, others after; help: name order.
  EXPECT_LT(usage.find("  lint "), usage.find("  a-much-longer-name"));
  EXPECT_GT(help.find("  lint "), help.find("  a-much-longer-name"));
}

// A hidden 13-byte name still sets the padding. lint (4 bytes) is followed by 13 - 4 + 1 = 10
// spaces, where padding 11 would give 8. The hidden name itself does not appear in the text.
TEST(NamePadding, HiddenNamesCountButAreNotListed) {
  auto root = tree();
  root->AddCommand(withAction("hidden-twelve", true));  // 13 bytes
  const std::string usage = root->UsageString();
  EXPECT_NE(usage.find("\n  lint          Lint policy file"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("hidden-twelve"), std::string::npos);
}

// Flags are listed by name. A flag with a shorthand gets "-x, " and a long-only flag gets six
// spaces. Text flags add " string", and hidden flags are left out. Descriptions start three spaces
// after the longest prefix: "  -o, --output-file string" is 26 characters, so "  -a, --all" is
// followed by 18 spaces. An empty description leaves no trailing spaces, and the list has no final
// newline. The persistent flag appears only in its owner's list, with that list's own narrower
// column.
TEST(FlagList, AlignsHelpThreeColumnsAfterTheLongestPrefix) {
  Command root("prog");
  root.PersistentFlags().AddBool("zz-persistent", 'z', "persistent, listed at its owner");
  Command& cmd = root.AddCommand(std::make_unique<Command>("cmd"));
  cmd.Flags().AddText("output-file", 'o', "where to write");
  cmd.Flags().AddBool("all", 'a', "everything");
  cmd.Flags().AddText("mode", 0, "how");
  cmd.Flags().AddBool("secret", 0, "hidden").hidden = true;
  cmd.Flags().AddBool("zlast", 0, "");
  EXPECT_EQ(FlagList(cmd),
            "  -a, --all                  everything\n"
            "      --mode string          how\n"
            "  -o, --output-file string   where to write\n"
            "      --zlast");
  EXPECT_EQ(FlagList(root), "  -z, --zz-persistent   persistent, listed at its owner");
}

// UseLine puts the parent's path before the command's use text. It appends " [flags]" only when
// three things hold: the command has a visible flag, its text lacks "[flags]", and
// flags_in_use_line is true. A flag inherited from the parent counts as visible, which is why d
// gets " [flags]".
TEST(UseLine, AddsFlagsOnlyWhenAllowedAndMissing) {
  Command root("prog [command] [flags]");
  Command& a = root.AddCommand(std::make_unique<Command>("a <file>"));
  Command& b = root.AddCommand(std::make_unique<Command>("b [flags] <file>"));
  Command& c = root.AddCommand(std::make_unique<Command>("c"));
  Command& d = root.AddCommand(std::make_unique<Command>("d"));
  EXPECT_EQ(UseLine(a), "prog a <file>");  // no flag visible yet
  a.EnsureHelpFlag();
  b.EnsureHelpFlag();
  c.EnsureHelpFlag();
  c.flags_in_use_line = false;
  root.PersistentFlags().AddBool("debug", 'd', "debug");
  EXPECT_EQ(UseLine(root), "prog [command] [flags]");
  EXPECT_EQ(UseLine(a), "prog a <file> [flags]");
  EXPECT_EQ(UseLine(b), "prog b [flags] <file>");
  EXPECT_EQ(UseLine(c), "prog c");
  EXPECT_EQ(UseLine(d), "prog d [flags]");  // the inherited --debug is visible
}

}  // namespace
}  // namespace planwarden::cli

// Flag parsing on a small tree: a root with a persistent --debug/-d and a
// local --version/-v, and a subcommand with --dir (text), --name/-n (text)
// and --quiet/-q (boolean).
#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/parse_flags.h"

namespace planwarden::cli {
namespace {

// sub points at the child that root owns, so it is valid only while this Tree lives.
struct Tree {
  Command root{"prog [flags]"};
  Command* sub = nullptr;
  Tree() {
    root.PersistentFlags().AddBool("debug", 'd', "debug");
    root.Flags().AddBool("version", 'v', "version");
    sub = &root.AddCommand(std::make_unique<Command>("sub <x>"));
    sub->Flags().AddText("dir", 0, "dir");
    sub->Flags().AddText("name", 'n', "name");
    sub->Flags().AddBool("quiet", 'q', "quiet");
  }
};

// "args=[a|b] dir=x debug=true" (changed flags, own before inherited), or
// "error: <message>".
std::string parse(bool on_sub, std::vector<std::string> words) {
  // Each call builds a fresh tree, so the Changed state of flags cannot carry over between cases.
  Tree t;
  Command& cmd = on_sub ? *t.sub : t.root;
  auto parsed = ParseFlags(cmd, words);
  if (!parsed) return "error: " + parsed.error().message();
  std::string out = "args=[";
  for (size_t i = 0; i < parsed->size(); ++i) out += (i ? "|" : "") + (*parsed)[i];
  out += "]";
  // Only changed flags are printed. A text flag shows its text and a boolean shows true or false,
  // so a flag set back to false still appears.
  for (const Flag* f : cmd.VisibleFlags()) {
    if (!f->Changed()) continue;
    out += " " + f->Name() + "=" + (f->TakesValue() ? f->Text() : (f->Bool() ? "true" : "false"));
  }
  return out;
}

struct ParseCase {
  bool on_sub;
  std::vector<std::string> words;
  std::string want;
};

// Booleans take a value only after "=", never from the next word. Values such as 0 and F mean
// false, and the last occurrence wins (-v then --version=F). A text flag takes the next word even
// when it is empty or looks like a flag. A shorthand value may be attached (-nvalue), follow "=",
// or come as the next word. In a cluster, a text shorthand takes the rest (-qnvalue). The first
// "--" ends flag parsing and is dropped; a second one stays as an argument, and a lone "-" is an
// argument.
TEST(ParseFlags, AcceptedForms) {
  const std::vector<ParseCase> cases = {
      {false, {}, "args=[]"},
      {false, {"a", "b"}, "args=[a|b]"},
      {false, {"a", "-d", "b"}, "args=[a|b] debug=true"},
      {false, {"--debug", "a"}, "args=[a] debug=true"},
      {false, {"--debug=false"}, "args=[] debug=false"},
      {false, {"-d=0"}, "args=[] debug=false"},
      {false, {"-dv"}, "args=[] version=true debug=true"},
      {false, {"-v", "--version=F"}, "args=[] version=false"},
      {true, {"-qd=false", "x"}, "args=[x] quiet=true debug=false"},
      {true, {"--dir", "x"}, "args=[] dir=x"},
      {true, {"--dir=x=y"}, "args=[] dir=x=y"},
      {true, {"--dir="}, "args=[] dir="},
      {true, {"--dir", "--debug"}, "args=[] dir=--debug"},
      {true, {"--dir", ""}, "args=[] dir="},
      {true, {"-nvalue"}, "args=[] name=value"},
      {true, {"-n", "value"}, "args=[] name=value"},
      {true, {"-n=value"}, "args=[] name=value"},
      {true, {"-qnvalue"}, "args=[] name=value quiet=true"},
      {true, {"a", "--", "-d", "--x"}, "args=[a|-d|--x]"},
      {true, {"--", "--"}, "args=[--]"},
      {true, {"-", ""}, "args=[-|]"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(parse(c.on_sub, c.words), c.want);
  }
}

// Parsing stops at the first problem, so "--zz=1 --yy" reports only --zz. Long names are
// case-sensitive, and the root's local --version is not visible from sub. For an unknown
// shorthand, the message shows the cluster from that letter on (-dzv reports -zv). Three or more
// dashes and "--=x" are syntax errors. Bad boolean values are quoted with escapes, so a newline
// shows as \n.
TEST(ParseFlags, Errors) {
  const std::vector<ParseCase> cases = {
      {true, {"--dir"}, "error: flag needs an argument: --dir"},
      {true, {"-n"}, "error: flag needs an argument: 'n' in -n"},
      {true, {"-qn"}, "error: flag needs an argument: 'n' in -n"},
      {false, {"--zz"}, "error: unknown flag: --zz"},
      {false, {"--zz=1", "--yy"}, "error: unknown flag: --zz"},
      {false, {"--Debug"}, "error: unknown flag: --Debug"},
      {true, {"--version"}, "error: unknown flag: --version"},
      {false, {"-z"}, "error: unknown shorthand flag: 'z' in -z"},
      {false, {"-dzv"}, "error: unknown shorthand flag: 'z' in -zv"},
      {false, {"-d="}, "error: unknown shorthand flag: '=' in -="},
      {false, {"-\xc3\xa9"}, "error: unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {false, {"---x"}, "error: bad flag syntax: ---x"},
      {false, {"---"}, "error: bad flag syntax: ---"},
      {false, {"--=x"}, "error: bad flag syntax: --=x"},
      {false,
       {"--debug=maybe"},
       "error: invalid argument \"maybe\" for \"-d, --debug\" flag: not a boolean value"},
      {false,
       {"-v=yes"},
       "error: invalid argument \"yes\" for \"-v, --version\" flag: not a boolean value"},
      {true,
       {"--quiet=\n"},
       "error: invalid argument \"\\n\" for \"-q, --quiet\" flag: not a boolean value"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(parse(c.on_sub, c.words), c.want);
  }
}

// sub's own --debug takes the long name, and the root's flag stays false. The own flag has no
// shorthand, so -d still reaches the root's flag.
TEST(ParseFlags, OwnFlagsShadowInheritedOnes) {
  Tree t;
  Flag& own = t.sub->Flags().AddBool("debug", 0, "sub's own debug");
  ASSERT_TRUE(ParseFlags(*t.sub, {"--debug"}));
  EXPECT_TRUE(own.Bool());
  EXPECT_FALSE(t.root.PersistentFlags().Lookup("debug")->Bool());
  ASSERT_TRUE(ParseFlags(*t.sub, {"-d"}));  // the shorthand is still the root's
  EXPECT_TRUE(t.root.PersistentFlags().Lookup("debug")->Bool());
}

}  // namespace
}  // namespace planwarden::cli

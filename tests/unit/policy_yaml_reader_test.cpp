/*
 * Checks DecodePolicy against a table of YAML inputs, each decoded once with the policy loader's
 * settings and once with the lint reader's. dump flattens a decoded Policy into one comparable
 * text. decode folds success or failure into a single string, and expectDecodes chooses between an
 * exact match and an error-fragment match by a leading "!". Separate tests bound the nesting depth
 * under ignored keys, check that aliases inside ignored values are never expanded, and cap the
 * decoded size and the input size. The last test looks up a stage's rules by its exact key.
 */
#include <gtest/gtest.h>

#include <string>

#include "policy/policy.h"
#include "policy/yaml_reader.h"

namespace planwarden::policy {
namespace {

// One line per policy: each non-empty stage as "stage:" and its rules as
// {name|description|condition|deny_message|action}, stages space-separated.
std::string dump(const Policy& p) {
  std::string out;
  // Stages are walked in kStageKeys order, not in the order the YAML writes them, so a
  // "pre_destroy" written first still dumps after "pre_plan". Empty stages are skipped entirely,
  // so "pre_plan: []" and an absent stage dump alike.
  for (size_t s = 0; s < kStageKeys.size(); ++s) {
    if (p.Stage(s).empty()) continue;
    // A space goes only between stages, so a policy with no rules dumps as the empty string, which
    // is what the empty-file and comment-only cases expect.
    if (!out.empty()) out += ' ';
    out += std::string(kStageKeys[s]) + ":";
    for (const Rule& r : p.Stage(s)) {
      // Each rule is wrapped in braces with its five fields joined by "|". An all-empty rule shows
      // as "{||||}", so null list items that become empty rules can still be counted.
      out += "{" + r.Name + "|" + r.Description + "|" + r.Condition + "|" + r.DenyMessage + "|" +
             r.Action + "}";
    }
  }
  return out;
}

// The dump, or "error: " and the decoding error's text.
std::string decode(std::string_view yaml, const ReaderSettings& settings) {
  // On success DecodePolicy's result converts to true; otherwise its error() carries the message
  // that follows the "error: " prefix.
  auto p = DecodePolicy(yaml, settings);
  return p ? dump(*p) : "error: " + p.error().message();
}

// Expected results start with "!" for an error whose text contains the rest.
void expectDecodes(std::string_view yaml, const ReaderSettings& settings, std::string_view want,
                   const char* reader, const char* what) {
  std::string got = decode(yaml, settings);
  // A leading "!" marks an expected failure. The rest only has to occur somewhere in the error
  // text, so "!line" accepts any error that reports a position.
  if (want.starts_with("!")) {
    // Both conditions sit in one assertion. A successful dump that happens to contain the fragment
    // still fails, because it lacks the "error: " prefix.
    EXPECT_TRUE(got.starts_with("error: ") && got.find(want.substr(1)) != std::string::npos)
        << what << " (" << reader << "): got " << got << ", want an error with " << want.substr(1);
  } else {
    // The comparison is exact, so an expected "" demands a policy with no non-empty stage, not
    // merely the absence of an error.
    EXPECT_EQ(got, want) << what << " (" << reader << ")";
  }
}

// One input is judged twice. The two expected texts differ only where the readers treat scalars,
// null items, later documents or repeated keys differently.
struct Case {
  const char* what;
  const char* yaml;
  const char* loader;  // the policy loader's result
  const char* lint;    // the lint reader's result
};

// Traced from the expectations: the loader resolves plain scalars to core-schema values (1.50 to
// 1.5, 0x1F to 31, TRUE to true, 1e999 to +Inf) and keeps null list items as empty rules. It skips
// empty or null leading documents and so reaches a later syntax error, and it lets the last
// repeated key win. The lint reader keeps scalar text as written, drops null items, takes the
// first document even when it is empty, and rejects any repeated key, even one quoted once. Under
// both, written keys beat merged ones, and keys and mappings outside the known stages and fields
// are never checked.
const Case kCases[] = {
    // The document.
    {"full rule",
     "pre_plan:\n  - name: require_tags\n    description: Tags\n    condition: '{{ if .r }}true{{ "
     "end }}'\n    deny_message: 'Must tag'\n    action: deny\n",
     "pre_plan:{require_tags|Tags|{{ if .r }}true{{ end }}|Must tag|deny}",
     "pre_plan:{require_tags|Tags|{{ if .r }}true{{ end }}|Must tag|deny}"},
    {"empty file", "", "", ""},
    {"only comments", "# a policy\n\n   \n# nothing\n", "", ""},
    {"stage order is fixed", "pre_destroy: [{name: d}]\npre_plan: [{name: p}]\n",
     "pre_plan:{p||||} pre_destroy:{d||||}", "pre_plan:{p||||} pre_destroy:{d||||}"},
    {"empty first document", "---\n---\npre_plan: [{name: a}]\n", "pre_plan:{a||||}", ""},
    {"null first document", "--- ~\n--- !!null\n--- {pre_plan: [{name: a}]}\n", "pre_plan:{a||||}",
     ""},
    {"later documents ignored", "pre_plan: [{name: a}]\n---\npre_plan: [{name: b}]\n",
     "pre_plan:{a||||}", "pre_plan:{a||||}"},
    {"explicit document end", "%YAML 1.2\n--- {pre_apply: [{name: a}]}\n...\n", "pre_apply:{a||||}",
     "pre_apply:{a||||}"},
    // Kinds at each level.
    {"top-level list", "- name: a\n", "!top level must be a mapping",
     "!top level must be a mapping"},
    {"top-level text", "hello\n", "!top level", "!top level"},
    {"top-level quoted empty", "''\n", "!top level", "!top level"},
    {"stage is a text", "pre_plan: \"none\"\n", "!line 1, column 11: stage pre_plan must be a list",
     "!line 1, column 11: stage pre_plan must be a list"},
    {"stage is a mapping", "pre_apply: {name: a}\n", "!stage pre_apply", "!stage pre_apply"},
    {"stage without value", "pre_plan:\npre_apply: []\npost_apply: ~\n", "", ""},
    {"null items", "pre_plan:\n  - {name: a}\n  -\n  - ~\n  - null\n",
     "pre_plan:{a||||}{||||}{||||}{||||}", "pre_plan:{a||||}"},
    {"rule is a text", "pre_plan: [abc]\n",
     "!line 1, column 12: a rule of stage pre_plan must be a mapping", "!a rule of stage pre_plan"},
    {"rule is a list", "pre_destroy: [[{name: a}]]\n", "!a rule of stage pre_destroy",
     "!a rule of stage pre_destroy"},
    {"field is a list", "pre_plan: [{name: [a]}]\n",
     "!line 1, column 19: field name must be a text, not a list",
     "!line 1, column 19: field name must be a text, not a list"},
    {"field is a mapping", "pre_plan: [{action: {a: b}}]\n", "!field action", "!field action"},
    {"null fields", "pre_plan: [{name: ~, description: null, condition: , deny_message: NULL}]\n",
     "pre_plan:{||||}", "pre_plan:{||||}"},
    {"quoted null is text", "pre_plan: [{name: 'null', action: \"~\"}]\n", "pre_plan:{null||||~}",
     "pre_plan:{null||||~}"},
    // Ignored keys: their values may be of any kind, even invalid for a known key.
    {"unknown keys ignored",
     "version: 2\nx: {name: [1], pre_plan: 3}\npre_plan:\n  - name: a\n    severity: {high: "
     "[1, 2]}\n    tags: [x]\n",
     "pre_plan:{a||||}", "pre_plan:{a||||}"},
    {"complex key ignored", "? [a, b]\n: c\npre_plan: [{name: a}]\n", "pre_plan:{a||||}",
     "pre_plan:{a||||}"},
    // Scalar texts.
    {"numbers and booleans",
     "pre_plan: [{name: 42, description: 1.50, condition: TRUE, deny_message: 0x1F, action: "
     "False}]\n",
     "pre_plan:{42|1.5|true|31|false}", "pre_plan:{42|1.50|TRUE|0x1F|False}"},
    {"integer forms",
     "pre_plan: [{name: 0o17, description: -0, condition: +12, deny_message: 007, action: "
     "-9223372036854775808}]\n",
     "pre_plan:{15|0|12|7|-9223372036854775808}",
     "pre_plan:{0o17|-0|+12|007|-9223372036854775808}"},
    {"integers beyond 64 bits keep their text",
     "pre_plan: [{name: 18446744073709551615, description: 18446744073709551616, condition: "
     "-9223372036854775809, deny_message: 0x1FFFFFFFFFFFFFFFF}]\n",
     "pre_plan:{18446744073709551615|18446744073709551616|-9223372036854775809|"
     "0x1FFFFFFFFFFFFFFFF|}",
     "pre_plan:{18446744073709551615|18446744073709551616|-9223372036854775809|"
     "0x1FFFFFFFFFFFFFFFF|}"},
    {"float forms",
     "pre_plan: [{name: 1e6, description: .5, condition: 1., deny_message: -2.5E-3, action: "
     "1e999}]\n",
     "pre_plan:{1e+06|0.5|1|-0.0025|+Inf}", "pre_plan:{1e6|.5|1.|-2.5E-3|1e999}"},
    {"infinities and not-a-number",
     "pre_plan: [{name: .inf, description: -.Inf, condition: .NaN}]\n",
     "pre_plan:{+Inf|-Inf|NaN||}", "pre_plan:{.inf|-.Inf|.NaN||}"},
    {"not core-schema values stay text",
     "pre_plan: [{name: yes, description: 0b101, condition: 1_000, deny_message: 0x, action: "
     "+.nan}]\n",
     "pre_plan:{yes|0b101|1_000|0x|+.nan}", "pre_plan:{yes|0b101|1_000|0x|+.nan}"},
    {"quoted numbers are text", "pre_plan: [{name: '1.50', description: \"TRUE\"}]\n",
     "pre_plan:{1.50|TRUE|||}", "pre_plan:{1.50|TRUE|||}"},
    {"quoting, escapes and blocks",
     "pre_plan:\n  - name: 'it''s'\n    description: \"a\\tb\\u00e9\"\n    condition: |\n      "
     "line1\n      line2\n    deny_message: >\n      folded\n      text\n    action: |-\n      "
     "kept\n",
     "pre_plan:{it's|a\tb\xc3\xa9|line1\nline2\n|folded text\n|kept}",
     "pre_plan:{it's|a\tb\xc3\xa9|line1\nline2\n|folded text\n|kept}"},
    {"plain multi-line scalar", "pre_plan:\n  - name: a\n      b\n", "pre_plan:{a b||||}",
     "pre_plan:{a b||||}"},
    // Tags.
    {"string tags keep the text",
     "pre_plan: [{name: !!str 1.50, description: ! TRUE, condition: !custom 0x1F}]\n",
     "pre_plan:{1.50|TRUE|0x1F||}", "pre_plan:{1.50|TRUE|0x1F||}"},
    {"typed tags",
     "pre_plan: [{name: !!int \"0x10\", description: !!float 1, condition: !!bool \"True\", "
     "deny_message: !!null \"\"}]\n",
     "pre_plan:{16|1|true||}", "pre_plan:{0x10|1|True||}"},
    {"tag that does not fit", "pre_plan: [{name: !!int abc}]\n",
     "!line 1, column 19: \"abc\" is not a valid !!int",
     "!line 1, column 19: \"abc\" is not a valid !!int"},
    {"yes is no core boolean", "pre_plan: [{name: !!bool yes}]\n", "!!!bool", "!!!bool"},
    // Repeated keys.
    {"repeated rule key", "pre_plan: [{name: a, condition: one, condition: two}]\n",
     "pre_plan:{a||two||}", "!key \"condition\" is repeated"},
    {"repeated stage key", "pre_plan: [{name: a}]\npre_plan: [{name: b}]\n", "pre_plan:{b||||}",
     "!key \"pre_plan\" is repeated"},
    {"repeated unknown key in a rule", "pre_plan: [{name: a, x: 1, x: 2}]\n", "pre_plan:{a||||}",
     "!key \"x\" is repeated"},
    {"repeated key, quoted once", "pre_plan: [{name: a, 'name': b}]\n", "pre_plan:{b||||}",
     "!repeated"},
    {"repeated key in an ignored mapping", "meta: {a: 1, a: 2}\npre_plan: [{name: a}]\n",
     "pre_plan:{a||||}", "pre_plan:{a||||}"},
    // Anchors, aliases and merges.
    {"aliased rule, stage and text",
     "defs:\n  r: &r {name: a, condition: c}\n  n: &n shared\npre_plan: &list [*r, {name: "
     "*n}]\npre_apply: *list\n",
     "pre_plan:{a||c||}{shared||||} pre_apply:{a||c||}{shared||||}",
     "pre_plan:{a||c||}{shared||||} pre_apply:{a||c||}{shared||||}"},
    {"alias to a null item", "x: &z ~\npre_plan: [*z, {name: a}]\n", "pre_plan:{||||}{a||||}",
     "pre_plan:{a||||}"},
    {"alias of an aliased text keeps the loader's resolution",
     "x: &v 1.50\npre_plan: [{name: *v}]\n", "pre_plan:{1.5||||}", "pre_plan:{1.50||||}"},
    {"unknown anchor", "pre_plan: [*nope]\n", "!unknown anchor \"nope\"", "!unknown anchor"},
    {"merge: written keys win",
     "base: &b {name: base, condition: c, action: warn}\npre_plan:\n  - name: own\n    <<: *b\n",
     "pre_plan:{own||c||warn}", "pre_plan:{own||c||warn}"},
    {"merge list: earlier mappings win",
     "a: &a {name: a1}\nb: &b {name: b1, description: b2}\npre_plan: [{<<: [*a, *b]}]\n",
     "pre_plan:{a1|b2|||}", "pre_plan:{a1|b2|||}"},
    {"merged mapping merges too",
     "a: &a {action: deny}\nb: &b {<<: *a, name: b}\npre_plan: [{<<: *b, condition: c}]\n",
     "pre_plan:{b||c||deny}", "pre_plan:{b||c||deny}"},
    {"merge at the top level",
     "<<: {pre_plan: [{name: m}], pre_apply: [{name: x}]}\npre_apply: []\n", "pre_plan:{m||||}",
     "pre_plan:{m||||}"},
    {"merge of a text", "pre_plan: [{<<: abc, name: a}]\n", "!merge key needs a mapping",
     "!merge key needs a mapping"},
    {"merge list with a text", "pre_plan: [{<<: [{name: a}, b]}]\n", "!merge key needs",
     "!merge key needs"},
    {"mapping merging itself", "pre_plan: [&m {name: a, <<: *m}]\n", "!cannot merge itself",
     "!cannot merge itself"},
    {"quoted << is a plain key", "pre_plan: [{'<<': {name: x}, name: a}]\n", "pre_plan:{a||||}",
     "pre_plan:{a||||}"},
    {"repeated merge key", "a: &a {name: a}\nb: &b {name: b}\npre_plan: [{<<: *a, <<: *b}]\n",
     "pre_plan:{b||||}", "!key \"<<\" is repeated"},
    {"repeat inside a merged mapping", "a: &a {name: a, name: b}\npre_plan: [{<<: *a}]\n",
     "pre_plan:{b||||}", "!repeated"},
    {"bad merge in an unused mapping", "x: {<<: 1}\npre_plan: [{name: a}]\n", "pre_plan:{a||||}",
     "pre_plan:{a||||}"},
    // Syntax errors.
    {"unterminated quote", "pre_plan: [{name: \"abc}]\n", "!line", "!line"},
    {"tab indentation", "pre_plan:\n\t- name: a\n",
     "!line 2, column 1: while scanning for the next token: found character that cannot start any "
     "token (a tab: YAML indents with spaces only)",
     "!line 2, column 1: while scanning for the next token: found character that cannot start any "
     "token (a tab: YAML indents with spaces only)"},
    {"unquoted template that makes the line invalid",
     "pre_plan:\n  - name: a\n    condition: {{ if .t }}true{{ end }}\n",
     "!line 3, column 27: while parsing a block mapping: did not find expected key (a value that "
     "starts with {{ must be quoted: YAML reads { as a mapping)",
     "!line 3, column 27: while parsing a block mapping: did not find expected key (a value that "
     "starts with {{ must be quoted: YAML reads { as a mapping)"},
    {"unquoted template read as a mapping", "pre_plan:\n  - name: a\n    deny_message: {{ .x }}\n",
     "!line 3, column 19: field deny_message must be a text, not a mapping (an unquoted {{ ... }} "
     "is one: quote templates)",
     "!line 3, column 19: field deny_message must be a text, not a mapping"},
    {"bytes that are not UTF-8", "pre_plan: [{name: \xff}]\n", "!byte", "!byte"},
    {"mapping in a plain value", "pre_plan: a: b\n", "!mapping values are not allowed",
     "!mapping values are not allowed"},
    {"unclosed flow list", "pre_plan: [{name: a}\n", "!line", "!line"},
    {"syntax error in a skipped empty document", "--- ~\n--- [\n", "!line", ""},
};

// Every case runs under both settings. A failure message names the case and which reader produced
// it, so a single case can fail for one reader only.
TEST(DecodePolicy, LoaderAndLintReaders) {
  for (const Case& c : kCases) {
    expectDecodes(c.yaml, kPolicyLoaderSettings, c.loader, "loader", c.what);
    expectDecodes(c.yaml, kLintReaderSettings, c.lint, "lint", c.what);
  }
}

TEST(DecodePolicy, DeepNestingUnderAnIgnoredKeyIsAnError) {
  // A depth of 200 is below the 256-level limit and must decode normally. A depth of 100000 must
  // fail with the depth message, even though the nesting sits under "meta", a key whose value is
  // otherwise ignored.
  for (size_t depth : {size_t{200}, size_t{100000}}) {
    std::string yaml =
        "meta: " + std::string(depth, '[') + std::string(depth, ']') + "\npre_plan: [{name: a}]\n";
    auto p = DecodePolicy(yaml, kPolicyLoaderSettings);
    if (depth < 256) {
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(dump(*p), "pre_plan:{a||||}");
    } else {
      ASSERT_FALSE(p);
      EXPECT_NE(p.error().message().find("nests deeper than 256 levels"), std::string::npos);
    }
  }
}

TEST(DecodePolicy, IgnoredAliasesAreNotExpanded) {
  // Nine levels of ten aliases each: 10^9 nodes if anything expanded them.
  std::string yaml = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each level lN is a list of ten aliases to level N-1, for example "l1: &l1 [*l0, *l0, ...]".
  // Full expansion of l9 would therefore reach 10^9 leaves of l0's items.
  for (int i = 1; i < 10; ++i) {
    // Appended piece by piece: "lit" + std::string temporaries trip g++ 12's
    // -Wrestrict in Release.
    const std::string n = std::to_string(i), prev = std::to_string(i - 1);
    yaml.append("l").append(n).append(": &l").append(n).append(" [");
    // k is 0 only for the first alias, which gets no leading comma.
    for (int k = 0; k < 10; ++k) yaml.append(k ? ", *l" : "*l").append(prev);
    yaml += "]\n";
  }
  // *l9 is used only as the value of the unknown rule key x. Decoding returns quickly and succeeds
  // only if that ignored value is skipped rather than expanded.
  yaml += "pre_plan: [{name: a, x: *l9}]\n";
  // Both readers must skip the ignored alias tree; the expected dump is the same for each.
  for (const ReaderSettings* s : {&kPolicyLoaderSettings, &kLintReaderSettings}) {
    auto p = DecodePolicy(yaml, *s);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(dump(*p), "pre_plan:{a||||}");
  }
}

TEST(DecodePolicy, MemoryIsBounded) {
  // A 2 MiB text repeated in 4 * 40 fields would make 320 MiB of policy.
  std::string aliased = "big: &big " + std::string(2 << 20, 'x') +
                        "\nr: &r {name: *big, description: *big, condition: *big, deny_message: "
                        "*big}\npre_plan: [*r";
  for (int i = 1; i < 40; ++i) aliased += ", *r";
  aliased += "]\n";
  // Four million empty rules, written in 12 MiB.
  std::string tiny = "pre_plan: [{}";
  // "{}" plus 3,999,999 copies of ",{}" gives about 12 MB of input, which stays under the
  // input-size cap and so reaches the decoder itself.
  for (int i = 1; i < 4000000; ++i) tiny += ",{}";
  tiny += "]\n";
  for (const std::string* yaml : {&aliased, &tiny}) {
    auto p = DecodePolicy(*yaml, kPolicyLoaderSettings);
    // Both inputs are accepted by size but must fail as "too large to decode", so the limit
    // applies to what decoding would build, not to the input length.
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().message().find("too large to decode"), std::string::npos)
        << p.error().message();
  }
  // The input is one byte over kMaxPolicyBytes and made only of '#' comment characters. It must be
  // refused by size alone, under the lint settings, with an exact message naming 32 MiB.
  auto huge = DecodePolicy(std::string(kMaxPolicyBytes + 1, '#'), kLintReaderSettings);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "the policy file is larger than 32 MiB");
}

TEST(GetRulesForStage, ExactStageKeysOnly) {
  // "pre_plan" is written but given an empty list, to show below that an empty stage counts as not
  // found.
  auto p = DecodePolicy("pre_apply: [{name: a}, {name: b}]\npre_plan: []\n", kLintReaderSettings);
  ASSERT_TRUE(p);
  StageRules apply = p->GetRulesForStage("pre_apply");
  // found is true for a stage that is present with rules, and the rules keep their written order,
  // so index 1 is "b".
  EXPECT_TRUE(apply.found);
  ASSERT_EQ(apply.rules.size(), 2u);
  EXPECT_EQ(apply.rules[1].Name, "b");
  // The empty "pre_plan", the absent stages, a dashed spelling, an uppercase spelling and the
  // empty key all report found as false with no rules; matching is exact and case-sensitive.
  for (const char* key : {"pre_plan", "post_apply", "pre_destroy", "pre-apply", "PRE_APPLY", ""}) {
    StageRules r = p->GetRulesForStage(key);
    EXPECT_FALSE(r.found) << key;
    EXPECT_TRUE(r.rules.empty()) << key;
  }
}

}  // namespace
}  // namespace planwarden::policy

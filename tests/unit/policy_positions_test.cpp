/*
 * Tests PolicyPositions, which maps a character of a rule's decoded YAML text back to its place in
 * the file. Read parses the YAML. Locate then takes a stage index (0 for pre_plan, 1 for
 * pre_apply), a rule index, which text of the rule, and a 1-based line and column in the decoded
 * text, counted in characters, and returns a FilePosition in the file. A line of 0 means no place
 * was found, and FormatPosition prints that as "line ?".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/positions.h"
#include "policy/yaml_reader.h"

namespace planwarden::policy {
namespace {

// The character of `yaml` at a 1-based line and character column.
std::string charAt(std::string_view yaml, FilePosition p) {
  // Skips whole lines by stepping past each '\n', then moves p.column - 1 characters, stepping
  // over UTF-8 continuation bytes (10xxxxxx) so a column counts characters.
  size_t i = 0;
  for (uint32_t l = 1; l < p.line; ++l) i = yaml.find('\n', i) + 1;
  for (uint32_t c = 1; c < p.column; ++c) {
    ++i;
    while (i < yaml.size() && (static_cast<unsigned char>(yaml[i]) & 0xC0) == 0x80) ++i;
  }
  // The character is its lead byte plus any continuation bytes, so é (C3 A9) gives n = 2.
  size_t n = 1;
  while (i + n < yaml.size() && (static_cast<unsigned char>(yaml[i + n]) & 0xC0) == 0x80) ++n;
  return std::string(yaml.substr(i, n));
}

// Every character of the decoded condition of the only pre_plan rule that
// the reader took from the file as it is must map to that same character:
// a scalar read back wrongly, or not at all (mapped to its start), fails.
void expectEveryCharacterMaps(std::string_view yaml, const char* what) {
  // The text checked comes from the policy decoder, and the positions come from a separate read of
  // the same YAML.
  auto policy = DecodePolicy(yaml, kPolicyLoaderSettings);
  ASSERT_TRUE(policy) << what;
  auto positions = PolicyPositions::Read(yaml);
  ASSERT_TRUE(positions) << what;
  const std::string& text = policy->PrePlan.at(0).Condition;
  // The decoded text is walked one UTF-8 character at a time, tracking the line and column that
  // Locate expects.
  int line = 1, column = 1;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string c = text.substr(i, n);
    const FilePosition p = positions->Locate(0, 0, RuleText::kCondition, line, column);
    ASSERT_NE(p.line, 0u) << what;
    // Spaces and newlines may be made from breaks; escapes stand at their backslash.
    if (c != " " && c != "\n" && charAt(yaml, p) != "\\") {
      EXPECT_EQ(charAt(yaml, p), c) << what << ": character " << i << " at " << FormatPosition(p);
    }
    i += n;
    // A newline in the decoded text starts a new line at column 1.
    if (c == "\n") {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

TEST(PolicyPositions, EveryStyleMapsEachCharacterBackToTheFile) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"plain, one line", "pre_plan:\n  - name: a\n    condition: ok {{ .x }}\n"},
      {"plain, folded over lines",
       "pre_plan:\n  - name: a\n    condition: '{{ if .a }}'\n  - name: b\n"
       "    condition: x\n"},
      {"plain, continuation lines",
       "pre_plan:\n  - name: a\n    condition: one two  \n      three\n\n\n        four\n"},
      {"single quoted, folded, doubled quote",
       "pre_plan:\n  - name: a\n    condition: '{{ if .a }}it''s\n       {{ .b.c }}\n\n   x'\n"},
      {"double quoted, escapes and an escaped break",
       "pre_plan:\n  - name: a\n    condition: \"{{ .a }}\\t\\u00e9\\x41 \\\n        {{ .b }}\\\"q\\\" \n"
       "      z\"\n"},
      {"literal, clip", "pre_plan:\n  - name: a\n    condition: |\n      {{ if .a }}\n        x\n\n      {{ end }}\n"},
      {"literal, keep, explicit indentation",
       "pre_plan:\n  - name: a\n    condition: |2+\n        {{ .a }}\n      b\n\n"},
      {"literal, strip, leading empty line, comment",
       "pre_plan:\n  - name: a\n    condition: |- # note\n\n     {{ .a }}\n     é {{ .b }}\n"},
      {"folded, more-indented lines kept",
       "pre_plan:\n  - name: a\n    condition: >\n      {{ if .a }}\n      yes\n\n        kept\n      {{ end }}\n"},
      {"CRLF line ends", "pre_plan:\r\n  - name: a\r\n    condition: >\r\n      {{ .a }}\r\n      b\r\n"},
      {"anchored and merged", "base: &b\n  condition: \"{{ .a }}\\n{{ .b }}\"\npre_plan:\n  - <<: *b\n    name: a\n"},
  };
  // Each style must map every character of its condition back to the file.
  for (const auto& [what, yaml] : cases) expectEveryCharacterMaps(yaml, what);
}

TEST(PolicyPositions, NamesTheFilePlaceOfATemplateCharacter) {
  const std::string yaml =
      "pre_plan:\n"
      "  - name: kind\n"
      "    condition: >-\n"
      "      {{ if or .planned_values\n"
      "               .resource_changes }}true{{ end }}\n"
      "pre_apply:\n"
      "  - name: other\n"
      "    condition: x\n"
      "  - name: kind\n"
      "    condition: \"{{ .a }}\\\n"
      "      {{ .resource_changes }}\"\n"
      "    deny_message: 'é {{ .b }}'\n";
  // Both of the "kind" rules are looked up by index, so rules are told apart by stage and position
  // even when they share a name.
  auto positions = PolicyPositions::Read(yaml);
  ASSERT_TRUE(positions);
  struct Want {
    size_t stage, rule;
    RuleText which;
    int line, column;
    FilePosition at;
  } wants[] = {
      {0, 0, RuleText::kCondition, 1, 1, {4, 7}},
      // A more-indented line keeps its break and its extra indentation.
      {0, 0, RuleText::kCondition, 2, 10, {5, 16}},
      {0, 0, RuleText::kCondition, 1, 25, {4, 31}},  // the break itself
      {1, 1, RuleText::kCondition, 1, 12, {11, 10}},
      {1, 1, RuleText::kDenyMessage, 1, 3, {12, 22}},
      {1, 0, RuleText::kCondition, 1, 1, {8, 16}},
      {1, 2, RuleText::kCondition, 1, 1, {}},  // no such rule
  };
  for (const Want& w : wants) {
    EXPECT_EQ(FormatPosition(positions->Locate(w.stage, w.rule, w.which, w.line, w.column)),
              FormatPosition(w.at))
        << w.stage << "/" << w.rule << " " << w.line << ":" << w.column;
  }
}

TEST(PolicyPositions, AScalarStoredInCanonicalFormIsPlacedAtItsStart) {
  // The condition 0x10 is stored in canonical form instead of as written, so its characters cannot
  // be matched one by one.
  const std::string yaml = "pre_plan:\n  - name: a\n    condition: 0x10\n";
  auto positions = PolicyPositions::Read(yaml);
  ASSERT_TRUE(positions);
  // Character 2 falls back to the scalar's start, the "0" at column 16. The rule has no
  // deny_message, so asking for one gives no place.
  EXPECT_EQ(FormatPosition(positions->Locate(0, 0, RuleText::kCondition, 1, 2)), "line 3:16");
  EXPECT_EQ(FormatPosition(positions->Locate(0, 0, RuleText::kDenyMessage, 1, 1)), "line ?");
}

}  // namespace
}  // namespace planwarden::policy

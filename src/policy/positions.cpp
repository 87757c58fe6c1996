/*
 * Rebuilds, for each rule's condition and deny message, the file byte offset of every decoded
 * byte, and turns offsets back into a line and a column. Read decodes the policy with an Outline
 * that records each scalar's start and style, finds that start's byte offset through the
 * line-start table, and lets ScalarOffsets map the decoded text. Locate turns a template position
 * into a byte index of the decoded text, takes its file offset and lets at count characters back
 * to a line and a column. Columns count UTF-8 code points.
 */
#include "policy/positions.h"

#include <algorithm>

#include "policy/scalar_offsets.h"
#include "policy/yaml_reader.h"

namespace planwarden::policy {

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx; skipping these counts characters rather than
// bytes.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offsets of each line's start: "\n", "\r\n" and a lone "\r" end a line.
std::vector<uint32_t> lineStarts(std::string_view b) {
  std::vector<uint32_t> out = {0};
  for (size_t i = 0; i < b.size(); ++i) {
    // For "a\r\nb" the \r is stepped over, so only the \n records a start, at 3; a lone \r records
    // one itself.
    if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
    if (b[i] == '\n' || b[i] == '\r') out.push_back(static_cast<uint32_t>(i + 1));
  }
  return out;
}

// The byte offset of the column-th character (1-based) from `from`, not
// past the end of its line.
size_t advance(std::string_view b, size_t from, uint32_t column) {
  size_t i = from;
  for (uint32_t c = 1; c < column && i < b.size() && b[i] != '\n' && b[i] != '\r';) {
    ++i;
    // The counter moves only when the next byte begins a character, so a multi-byte character
    // takes one column.
    if (i >= b.size() || !isContinuation(b[i])) ++c;
  }
  return i;
}

// The byte offset in `text` of the character at line:column (1-based).
size_t offsetIn(std::string_view text, int line, int column) {
  size_t i = 0;
  for (int l = 1; l < line; ++l) {
    const size_t nl = text.find('\n', i);
    // Decoded text splits only on \n; a line past its end gives text.size(), which Locate clamps
    // to the last offset.
    if (nl == std::string_view::npos) return text.size();
    i = nl + 1;
  }
  for (int c = 1; c < column && i < text.size() && text[i] != '\n';) {
    ++i;
    if (i >= text.size() || !isContinuation(text[i])) ++c;
  }
  return i;
}

}  // namespace

std::string FormatPosition(FilePosition p) {
  if (p.line == 0) return "line ?";
  return "line " + std::to_string(p.line) + ":" + std::to_string(p.column);
}

types::Result<PolicyPositions> PolicyPositions::Read(std::string_view bytes) {
  Outline outline;
  auto policy = DecodePolicy(bytes, kPolicyLoaderSettings, &outline);
  if (!policy) return types::Unexpected(policy.error());
  PolicyPositions out;
  out.bytes_ = std::string(bytes);
  out.line_starts_ = lineStarts(out.bytes_);
  // libyaml counts columns from after a byte order mark.
  const size_t bom = out.bytes_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (size_t s = 0; s < kStageKeys.size(); ++s) {
    const std::vector<Rule>& rules = policy->Stage(s);
    // Stops at the shorter of the decoded rules and the outline's notes for the stage.
    for (size_t r = 0; r < rules.size() && r < outline.rules[s].size(); ++r) {
      const Outline::RuleNote& note = outline.rules[s][r];
      RuleTexts texts;
      const std::array<std::pair<const Outline::ScalarPlace*, const std::string*>, 2> fields = {
          {{&note.condition, &rules[r].Condition}, {&note.deny_message, &rules[r].DenyMessage}}};
      for (size_t t = 0; t < fields.size(); ++t) {
        const auto [place, value] = fields[t];
        Text& text = texts.texts[t];
        if (place->line == 0 || place->line > out.line_starts_.size()) continue;
        text.start = {place->line, place->column};
        text.value = *value;
        const size_t line_start = out.line_starts_[place->line - 1] + (place->line == 1 ? bom : 0);
        const size_t start = advance(out.bytes_, line_start, place->column);
        text.offsets = ScalarOffsets(out.bytes_, start, place->style, text.value);
      }
      out.rules_[s].push_back(std::move(texts));
    }
  }
  return out;
}

FilePosition PolicyPositions::at(uint32_t offset) const {
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const size_t line = static_cast<size_t>(it - line_starts_.begin());  // 1-based
  const size_t from = line_starts_[line - 1] + (line == 1 && bytes_.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  uint32_t column = 1;
  for (size_t i = from; i < offset && i < bytes_.size(); ++i) {
    if (!isContinuation(bytes_[i])) ++column;
  }
  return {static_cast<uint32_t>(line), column};
}

FilePosition PolicyPositions::Locate(size_t stage, size_t rule, RuleText which, int line,
                                     int column) const {
  if (stage >= rules_.size() || rule >= rules_[stage].size()) return {};
  const Text& text = rules_[stage][rule].texts[static_cast<size_t>(which)];
  if (text.offsets.empty()) return text.start;
  const size_t i = std::min(offsetIn(text.value, line, column), text.offsets.size() - 1);
  return at(text.offsets[i]);
}

}  // namespace planwarden::policy

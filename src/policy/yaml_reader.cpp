/*
 * Decodes the first kept YAML document of a policy file into a Policy. DecodePolicy refuses
 * oversized input and turns std::bad_alloc into an error; decode then pulls documents from a
 * Recorder and hands the first one it keeps to a Decoder. The Decoder walks the recorded Document
 * from the top. The root mapping's record gives one value node per stage key; each stage must be a
 * list of rule mappings; and each rule's record gives one value per kRuleFields entry, decoded
 * into that field's string member. Every rule and stored text is charged against one budget, and
 * an optional Outline collects positions and unknown keys along the way.
 */
#include "policy/yaml_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>

#include "policy/document.h"
#include "policy/recorder.h"

namespace planwarden::policy {

namespace {

// The memory a decoded policy may take (its rules and texts), so that
// aliases repeating a long text, or a file of countless tiny rules, cannot
// make a huge policy.
constexpr size_t kPolicyBudget = size_t{256} << 20;

// These are indexes into kRuleFields; the static_asserts stop the build if that table's order
// moves these keys.
constexpr size_t kConditionField = 2, kDenyMessageField = 3;
static_assert(kRuleFields[kConditionField].key == "condition");
static_assert(kRuleFields[kDenyMessageField].key == "deny_message");

class Decoder {
 public:
  Decoder(const Document& doc, const ReaderSettings& settings, Outline* outline)
      : doc_(doc), settings_(settings), outline_(outline) {}

  types::Result<Policy> Run() {
    Policy policy;
    // An empty document or a null root decodes to an empty policy rather than an error.
    if (doc_.nodes.empty() || doc_.IsNull(0)) return policy;
    const Node& root = doc_.nodes[0];
    if (root.kind != NodeKind::kMapping) {
      return errorAt(0, "the top level must be a mapping of stages");
    }
    const MappingRecord& rec = doc_.mappings[root.link];
    if (rec.error) return types::Unexpected(rec.error);
    if (outline_ != nullptr) {
      outline_->has_document = true;
      // A slot holds kNoNode when its stage key was absent from the mapping.
      for (size_t s = 0; s < kStageKeys.size(); ++s) {
        outline_->stage_written[s] = rec.value[s] != kNoNode;
      }
      outline_->unknown_top_keys = unknownKeys(0, kStageKeys);
    }
    for (size_t s = 0; s < kStageKeys.size(); ++s) {
      if (auto r = decodeStage(s, rec.value[s], policy.Stage(s)); !r) {
        return types::Unexpected(r.error());
      }
    }
    return policy;
  }

 private:
  types::Result<void> decodeStage(size_t stage, uint32_t value, std::vector<Rule>& out) {
    if (value == kNoNode || doc_.IsNull(value)) return {};
    uint32_t v = doc_.Resolve(value);
    const Node& list = doc_.nodes[v];
    if (list.kind != NodeKind::kSequence) {
      return errorAt(value, "stage " + std::string(kStageKeys[stage]) + " must be a list of rules");
    }
    if (list.placeholder) return tooDeep(list);
    // A node's end is the index just past its subtree, so c jumps from one item to the next
    // without entering any of them.
    for (uint32_t c = v + 1; c < list.end; c = doc_.nodes[c].end) {
      bool null_item = doc_.IsNull(c);
      // With null_item_is_rule set, a null item becomes a default Rule and is charged and outlined
      // like any other; otherwise it is dropped.
      if (null_item && !settings_.null_item_is_rule) continue;
      if (auto r = charge(sizeof(Rule)); !r) return r;
      // The note is pushed before decodeRule runs, because decodeRule fills
      // outline_->rules[stage].back().
      if (outline_ != nullptr) outline_->rules[stage].push_back({doc_.nodes[c].line, {}, {}, {}});
      if (null_item) {
        out.emplace_back();
        continue;
      }
      Rule rule;
      if (auto r = decodeRule(stage, c, rule); !r) return r;
      out.push_back(std::move(rule));
    }
    return {};
  }

  types::Result<void> decodeRule(size_t stage, uint32_t item, Rule& out) {
    const Node& n = doc_.nodes[doc_.Resolve(item)];
    if (n.kind != NodeKind::kMapping) {
      return errorAt(item,
                     "a rule of stage " + std::string(kStageKeys[stage]) + " must be a mapping");
    }
    if (n.placeholder || n.link == kNoNode) return tooDeep(n);
    const MappingRecord& rec = doc_.mappings[n.link];
    if (rec.error) return types::Unexpected(rec.error);
    if (outline_ != nullptr) {
      Outline::RuleNote& note = outline_->rules[stage].back();
      note.unknown_keys = unknownKeys(doc_.Resolve(item), kRuleFieldKeys);
      note.condition = placeOf(rec.value[kFirstFieldKey + kConditionField]);
      note.deny_message = placeOf(rec.value[kFirstFieldKey + kDenyMessageField]);
    }
    for (size_t f = 0; f < kRuleFields.size(); ++f) {
      // The record's value slots for fields start at kFirstFieldKey; each field is written through
      // its member pointer into out.
      if (auto r = decodeField(f, rec.value[kFirstFieldKey + f], out.*kRuleFields[f].member); !r) {
        return r;
      }
    }
    return {};
  }

  types::Result<void> decodeField(size_t field, uint32_t value, std::string& out) {
    if (value == kNoNode) return {};
    const Node& n = doc_.nodes[doc_.Resolve(value)];
    if (n.kind != NodeKind::kScalar) {
      // An unquoted template reads as a mapping: say so where it shows.
      const char* hint = n.kind == NodeKind::kMapping
                             ? ", not a mapping (an unquoted {{ ... }} is one: quote templates)"
                             : ", not a list";
      return errorAt(value,
                     "field " + std::string(kRuleFields[field].key) + " must be a text" + hint);
    }
    if (n.placeholder) return tooDeep(n);
    std::string_view t = doc_.Text(n);
    // A typed tag must fit its text, and !!null leaves the field unset. Only typed and plain
    // untagged scalars are rewritten under canonical_scalars: plain 0x1F is stored as "31", while
    // quoted, !!str and other tags keep their decoded text.
    switch (n.tag) {
      case ScalarTag::kNull:
      case ScalarTag::kBool:
      case ScalarTag::kInt:
      case ScalarTag::kFloat:
        if (!fitsTag(n.tag, t)) {
          return errorAt(doc_.Resolve(value), misfitText(n.tag, t));
        }
        if (n.tag == ScalarTag::kNull) return {};
        if (settings_.canonical_scalars) return store(canonicalText(tagType(n.tag), t), out);
        break;
      case ScalarTag::kNone:
        // A quoted or block scalar without a tag stays a string, so a quoted "~" is stored as "~"
        // and not read as null.
        if (!n.plain) break;
        if (isNullText(t)) return {};
        if (settings_.canonical_scalars) return store(canonicalText(resolvePlain(t), t), out);
        break;
      default:
        break;
    }
    return store(std::string(t), out);
  }

  Outline::ScalarPlace placeOf(uint32_t value) const {
    if (value == kNoNode) return {};
    const Node& n = doc_.nodes[doc_.Resolve(value)];
    if (n.kind != NodeKind::kScalar) return {};
    return {n.line, n.column, n.style};
  }

  types::Result<void> store(std::string text, std::string& out) {
    // The charge is made before the move, so a failed charge leaves out unchanged.
    if (auto r = charge(text.size()); !r) return r;
    out = std::move(text);
    return {};
  }

  types::Result<void> charge(size_t bytes) {
    // Each rule costs sizeof(Rule) and each text its size, and the first charge that would go past
    // kPolicyBudget fails.
    if (bytes > budget_left_) {
      return types::Unexpected(
          types::MakeError("the policy is too large to decode (over 256 MiB in memory)"));
    }
    budget_left_ -= bytes;
    return {};
  }

  // The texts of the mapping's keys that are none of `known` and no merge
  // key, as written.
  std::vector<Outline::Key> unknownKeys(uint32_t mapping, std::span<const std::string_view> known) {
    std::vector<Outline::Key> out;
    const std::vector<Node>& nodes = doc_.nodes;
    const uint32_t end = nodes[mapping].end;
    // Keys and values alternate as sibling subtrees, so each step skips a key and then its value.
    // The nodes[k].end < end test stops at a key that has no value after it.
    for (uint32_t k = mapping + 1; k < end && nodes[k].end < end; k = nodes[nodes[k].end].end) {
      const Node& key = nodes[doc_.Resolve(k)];
      if (key.kind != NodeKind::kScalar || key.placeholder) continue;
      std::string_view t = doc_.Text(key);
      if (!doc_.IsMergeKey(key) && std::find(known.begin(), known.end(), t) == known.end()) {
        // The line comes from nodes[k], not the resolved node, so an aliased key is reported where
        // the alias is written.
        out.push_back({std::string(t), nodes[k].line});
      }
    }
    return out;
  }

  types::Unexpected errorAt(uint32_t node, std::string_view message) const {
    return types::Unexpected(doc_.ErrorAt(node, message));
  }

  // Recording keeps every level the format can use, so this is not reached.
  types::Unexpected tooDeep(const Node& n) const {
    return types::Unexpected(PositionError(n.line, n.column, "value nested too deeply to decode"));
  }

  const Document& doc_;
  const ReaderSettings& settings_;
  Outline* outline_;
  size_t budget_left_ = kPolicyBudget;
};

types::Result<Policy> decode(std::string_view bytes, const ReaderSettings& settings,
                             Outline* outline) {
  Recorder recorder(bytes, settings.reject_duplicate_keys);
  Document doc;
  for (;;) {
    auto got = recorder.NextDocument(doc);
    if (!got) return types::Unexpected(got.error());
    // Reaching the end of the stream without a kept document gives an empty Policy. Once a
    // document is kept, later documents are never read.
    if (!*got) return Policy{};
    if (settings.skip_empty_documents && (doc.nodes.empty() || doc.IsNull(0))) continue;
    return Decoder(doc, settings, outline).Run();
  }
}

}  // namespace

types::Result<Policy> DecodePolicy(std::string_view yaml_bytes, const ReaderSettings& settings,
                                   Outline* outline) {
  // The size limit is checked before any parsing starts.
  if (yaml_bytes.size() > kMaxPolicyBytes) {
    return types::Unexpected(types::MakeError("the policy file is larger than 32 MiB"));
  }
  // An allocation failure anywhere in recording or decoding is returned as an error instead of
  // escaping.
  try {
    return decode(yaml_bytes, settings, outline);
  } catch (const std::bad_alloc&) {
    return types::Unexpected(types::MakeError("out of memory"));
  }
}

}  // namespace planwarden::policy

// The typo detector and the unknown-value detector: which field references
// of a policy's templates looked for a key that no document of any case
// held, and which read a value Terraform leaves unknown until apply.
//
// A reference stands or falls at its first key that no lookup found in a
// document (lookups in objects the template built with dict are no reads of
// a document and leave the key undecided; the chain goes on after it):
//   - a miss: the key was looked up and missed, and no document of any case
//     that ran the template holds it at a place the reference could have
//     read it: as a key of an object that hangs from the chain's previous
//     key (.a.b: a "b" in the value of some "a"), or, for a chain's first
//     key and for a key after one looked up in a built object, as a key of
//     any object at all. This never takes a key for absent where it was;
//   - read in no input: a document holds the key where the reference could
//     have read it, and no case read it there: the reference was never
//     evaluated on it (a short-circuit or/and, a branch not taken, a range
//     over an empty list), or only where it was missing. Not a typo.
// A reference neither looked up nor held anywhere is neither (a key after a
// missing one is never looked up: the chain stops there).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "evaluator/evaluator.h"
#include "policy/policy.h"
#include "policy/positions.h"
#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "tmpl/references.h"
#include "value/value.h"

namespace planwarden::testrunner {

// Where a document's resources leave values unknown: every object inside
// the change.after of an entry of resource_changes, with the object at the
// same path in its change.after_unknown (which mirrors after's shape).
class UnknownPlaces {
 public:
  explicit UnknownPlaces(value::Value root);
  // The resource whose after holds `object` when after_unknown marks `key`
  // of it unknown (true); -1 otherwise.
  int64_t Unknown(value::Value object, std::string_view key) const;
  const std::string& Address(size_t resource) const { return addresses_[resource]; }

 private:
  struct Place {
    uint32_t resource;
    value::Value mirror;
  };
  std::unordered_map<const void*, Place> places_;
  std::vector<std::string> addresses_;
};

// What the executions of one template heard of each of its keys, by id,
// and which reads of a document gave a value unknown until apply. Several
// executions may tell it at once.
class KeyRecord final : public tmpl::FieldWatch {
 public:
  explicit KeyRecord(uint32_t keys, std::shared_ptr<const UnknownPlaces> places = nullptr);
  void Looked(const tmpl::Lookup& lookup) override;
  void MergeFrom(const KeyRecord& other);
  bool Found(uint32_t id) const { return flags(id) & kFound; }
  bool Missed(uint32_t id) const { return flags(id) & kMissed; }
  bool Built(uint32_t id) const { return flags(id) & kBuilt; }
  // Whether a document holds the key where the reference could read it:
  // anywhere, or under the chain's previous key.
  bool HeldAnywhere(uint32_t id) const { return flags(id) & kHeldAnywhere; }
  bool HeldUnder(uint32_t id) const { return flags(id) & kHeldUnder; }
  void MarkHeld(uint32_t id, bool under);

  // (key id, resource) of each read of an unknown value, in the order first
  // heard, once each.
  std::vector<std::pair<uint32_t, uint32_t>> UnknownReads() const;

 private:
  static constexpr uint8_t kMissed = 1, kFound = 2, kBuilt = 4, kHeldAnywhere = 8, kHeldUnder = 16;
  uint8_t flags(uint32_t id) const {
    return id < size_ ? flags_[id].load(std::memory_order_relaxed) : 0;
  }
  void set(uint32_t id, uint8_t bit);
  void unknown(uint32_t id, uint32_t resource);

  uint32_t size_;
  std::unique_ptr<std::atomic<uint8_t>[]> flags_;
  std::shared_ptr<const UnknownPlaces> places_;
  mutable std::mutex mu_;
  std::set<std::pair<uint32_t, uint32_t>> unknown_seen_;
  std::vector<std::pair<uint32_t, uint32_t>> unknown_;
};

// A template's parse, kept for the keys its references point at.
struct TemplateFields {
  tmpl::TemplateSetPtr set;  // null when the text does not parse
  std::vector<tmpl::FieldReference> refs;
  uint32_t keys = 0;
  // Per key id: its reference and its place in that reference's keys.
  std::vector<std::pair<uint32_t, uint32_t>> where;
};
types::Result<TemplateFields> ParseFields(std::string_view set_name, std::string_view text);

struct FieldMiss {
  int line = 0;
  int column = 0;
  std::string chain;    // up to the key never found: ".change.action"
  bool unread = false;  // read in no input, not a miss
};

// The references of `t` that `heard` reports as never found, each as a miss
// or as read in no input (see the top of this file).
std::vector<FieldMiss> MissesOf(const TemplateFields& t, const KeyRecord& heard);

// Tells `heard` which keys of `t` not found so far `document` holds where
// their references could read them. Walks the document only when some key
// is still undecided.
void MarkHeld(const TemplateFields& t, value::Value document, KeyRecord& heard);

// The reference of key `id` up to that key, at its position.
FieldMiss ReferenceTo(const TemplateFields& t, uint32_t id);

// "condition", "deny message"
std::string_view TemplateLabel(evaluator::RuleTemplate which);
// "condition line 22:7: .change.action": the template's label, where the
// reference is written (policy::FormatPosition), and the reference.
std::string DescribeMiss(std::string_view label, policy::FilePosition at, const FieldMiss& miss);
// The policy's name for template `which` (policy/positions.h).
policy::RuleText TextOf(evaluator::RuleTemplate which);
// "condition line 22:7: .change.after.kms_key_id of aws_ebs_volume.data is
// unknown until apply in plan.json"
std::string DescribeUnknown(std::string_view label, policy::FilePosition at, const FieldMiss& ref,
                            std::string_view address, std::string_view input);

// The watches of a policy's evaluations across cases. Each case gets fresh
// records; those of the rules a case really evaluated (up to the one that
// ended it with an error) are added to the totals when it ends.
class FieldTracker final : public evaluator::FieldWatches {
 public:
  explicit FieldTracker(const policy::Policy& policy);

  std::shared_ptr<tmpl::FieldWatch> Watch(const policy::Rule& rule,
                                          evaluator::RuleTemplate which) override;
  // `document` is the case's input; `input` names it in reports.
  void BeginCase(value::Value document, std::string input);
  // The case ran the first `evaluated` rules of stage `stage`.
  void EndCase(size_t stage, size_t evaluated);

  struct RuleMiss {
    std::string rule;
    size_t index = 0;  // of the rule in its stage
    evaluator::RuleTemplate which;
    FieldMiss miss;
  };
  // For the rules of a stage that some case evaluated, in rule order.
  std::vector<RuleMiss> Misses(size_t stage) const;

  struct RuleUnknown {
    std::string rule;
    size_t index = 0;  // of the rule in its stage
    evaluator::RuleTemplate which;
    FieldMiss at;
    std::string address;  // of the resource
    std::string input;
  };
  // The reads of unknown values, rule by rule in rule order, each once.
  std::vector<RuleUnknown> Unknowns(size_t stage) const;

 private:
  using Key = std::tuple<size_t, size_t, int>;  // stage, rule, template
  const TemplateFields& fields(const Key& k);
  bool locate(const policy::Rule& rule, size_t* stage, size_t* index) const;

  const policy::Policy* policy_;
  std::map<Key, TemplateFields> parsed_;
  std::map<Key, std::shared_ptr<KeyRecord>> current_;
  std::map<Key, std::unique_ptr<KeyRecord>> totals_;
  value::Value document_;
  std::string input_;
  std::shared_ptr<const UnknownPlaces> places_;
  // Per template: (key id, resource address, input), in the order found.
  std::map<Key, std::vector<std::tuple<uint32_t, std::string, std::string>>> unknowns_;
  std::set<std::tuple<Key, uint32_t, std::string, std::string>> unknown_seen_;
};

}  // namespace planwarden::testrunner

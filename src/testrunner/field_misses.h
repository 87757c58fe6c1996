// The typo detector: which field references of a policy's templates looked
// for a key that no document of any case held. A reference is reported at
// the first key that was looked up and never found (after it the chain
// stops, so nothing later is ever looked up); one whose keys were all found
// somewhere, or never reached, is not.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "evaluator/evaluator.h"
#include "policy/policy.h"
#include "policy/positions.h"
#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "tmpl/references.h"

namespace planwarden::testrunner {

// What the executions of one template heard of each of its keys, by id.
// Several executions may tell it at once.
class KeyRecord final : public tmpl::FieldWatch {
 public:
  explicit KeyRecord(uint32_t keys);
  void Looked(const tmpl::FieldName& key, bool found) override;
  void MergeFrom(const KeyRecord& other);
  bool Found(uint32_t id) const { return flags(id) & kFound; }
  bool Missed(uint32_t id) const { return flags(id) & kMissed; }

 private:
  static constexpr uint8_t kMissed = 1, kFound = 2;
  uint8_t flags(uint32_t id) const {
    return id < size_ ? flags_[id].load(std::memory_order_relaxed) : 0;
  }
  uint32_t size_;
  std::unique_ptr<std::atomic<uint8_t>[]> flags_;
};

// A template's parse, kept for the keys its references point at.
struct TemplateFields {
  tmpl::TemplateSetPtr set;  // null when the text does not parse
  std::vector<tmpl::FieldReference> refs;
  uint32_t keys = 0;
};
types::Result<TemplateFields> ParseFields(std::string_view set_name, std::string_view text);

struct FieldMiss {
  int line = 0;
  int column = 0;
  std::string chain;  // up to the key never found: ".change.action"
};

// The references of `t` that `heard` reports as never found.
std::vector<FieldMiss> MissesOf(const TemplateFields& t, const KeyRecord& heard);

// "condition", "deny message"
std::string_view TemplateLabel(evaluator::RuleTemplate which);
// "condition line 22:7: .change.action": the template's label, where the
// reference is written (policy::FormatPosition), and the reference.
std::string DescribeMiss(std::string_view label, policy::FilePosition at, const FieldMiss& miss);
// The policy's name for template `which` (policy/positions.h).
policy::RuleText TextOf(evaluator::RuleTemplate which);

// The watches of a policy's evaluations across cases. Each case gets fresh
// records; those of the rules a case really evaluated (up to the one that
// ended it with an error) are added to the totals when it ends.
class FieldTracker final : public evaluator::FieldWatches {
 public:
  explicit FieldTracker(const policy::Policy& policy);

  std::shared_ptr<tmpl::FieldWatch> Watch(const policy::Rule& rule,
                                          evaluator::RuleTemplate which) override;
  void BeginCase();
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

 private:
  using Key = std::tuple<size_t, size_t, int>;  // stage, rule, template
  const TemplateFields& fields(const Key& k);
  bool locate(const policy::Rule& rule, size_t* stage, size_t* index) const;

  const policy::Policy* policy_;
  std::map<Key, TemplateFields> parsed_;
  std::map<Key, std::shared_ptr<KeyRecord>> current_;
  std::map<Key, std::unique_ptr<KeyRecord>> totals_;
};

}  // namespace planwarden::testrunner

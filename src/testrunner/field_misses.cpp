#include "testrunner/field_misses.h"

#include "evaluator/functions.h"

namespace planwarden::testrunner {

using evaluator::RuleTemplate;

KeyRecord::KeyRecord(uint32_t keys)
    : size_(keys), flags_(std::make_unique<std::atomic<uint8_t>[]>(keys)) {}

void KeyRecord::Looked(const tmpl::FieldName& key, bool found) {
  if (key.id >= size_) return;
  const uint8_t bit = found ? kFound : kMissed;
  std::atomic<uint8_t>& f = flags_[key.id];
  // Most lookups repeat what is known already: read before writing.
  if ((f.load(std::memory_order_relaxed) & bit) == 0) f.fetch_or(bit, std::memory_order_relaxed);
}

void KeyRecord::MergeFrom(const KeyRecord& other) {
  for (uint32_t i = 0; i < size_ && i < other.size_; ++i) {
    flags_[i].fetch_or(other.flags(i), std::memory_order_relaxed);
  }
}

types::Result<TemplateFields> ParseFields(std::string_view set_name, std::string_view text) {
  TemplateFields t;
  auto set = tmpl::Parse(set_name, text, evaluator::FunctionTable());
  if (!set) return types::Unexpected(set.error());
  t.set = *set;
  t.refs = tmpl::FieldReferences(*t.set);
  t.keys = t.set->FieldKeyCount();
  return t;
}

std::vector<FieldMiss> MissesOf(const TemplateFields& t, const KeyRecord& heard) {
  std::vector<FieldMiss> out;
  for (const tmpl::FieldReference& r : t.refs) {
    for (size_t i = 0; i < r.keys.size(); ++i) {
      const uint32_t id = r.keys[i].id;
      if (heard.Found(id)) continue;
      if (heard.Missed(id)) out.push_back({r.line, r.column, r.Text(i + 1)});
      break;
    }
  }
  return out;
}

std::string_view TemplateLabel(RuleTemplate which) {
  return which == RuleTemplate::kCondition ? "condition" : "deny message";
}

std::string DescribeMiss(std::string_view label, policy::FilePosition at, const FieldMiss& miss) {
  std::string out(label);
  out += ' ';
  out += policy::FormatPosition(at) + ": " + miss.chain;
  return out;
}

policy::RuleText TextOf(RuleTemplate which) {
  return which == RuleTemplate::kCondition ? policy::RuleText::kCondition
                                           : policy::RuleText::kDenyMessage;
}

FieldTracker::FieldTracker(const policy::Policy& policy) : policy_(&policy) {}

bool FieldTracker::locate(const policy::Rule& rule, size_t* stage, size_t* index) const {
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    const std::vector<policy::Rule>& rules = policy_->Stage(s);
    if (!rules.empty() && &rule >= rules.data() && &rule < rules.data() + rules.size()) {
      *stage = s;
      *index = static_cast<size_t>(&rule - rules.data());
      return true;
    }
  }
  return false;
}

const TemplateFields& FieldTracker::fields(const Key& k) {
  auto it = parsed_.find(k);
  if (it != parsed_.end()) return it->second;
  const policy::Rule& rule = policy_->Stage(std::get<0>(k))[std::get<1>(k)];
  const bool condition = std::get<2>(k) == static_cast<int>(RuleTemplate::kCondition);
  // Parsed as the evaluator parses them, so that the keys are numbered alike.
  auto t = condition ? ParseFields(rule.Name, rule.Condition)
                     : ParseFields(rule.Name + "_deny", rule.DenyMessage);
  return parsed_.emplace(k, t ? std::move(*t) : TemplateFields{}).first->second;
}

std::shared_ptr<tmpl::FieldWatch> FieldTracker::Watch(const policy::Rule& rule,
                                                      RuleTemplate which) {
  size_t stage = 0, index = 0;
  if (!locate(rule, &stage, &index)) return nullptr;
  const Key k{stage, index, static_cast<int>(which)};
  const TemplateFields& t = fields(k);
  if (t.keys == 0) return nullptr;
  auto record = std::make_shared<KeyRecord>(t.keys);
  current_[k] = record;
  return record;
}

void FieldTracker::BeginCase() { current_.clear(); }

void FieldTracker::EndCase(size_t stage, size_t evaluated) {
  for (const auto& [k, record] : current_) {
    if (std::get<0>(k) != stage || std::get<1>(k) >= evaluated) continue;
    std::unique_ptr<KeyRecord>& total = totals_[k];
    if (total == nullptr) total = std::make_unique<KeyRecord>(parsed_.at(k).keys);
    total->MergeFrom(*record);
  }
  current_.clear();
}

std::vector<FieldTracker::RuleMiss> FieldTracker::Misses(size_t stage) const {
  std::vector<RuleMiss> out;
  for (const auto& [k, total] : totals_) {
    if (std::get<0>(k) != stage) continue;
    const std::string& name = policy_->Stage(stage)[std::get<1>(k)].Name;
    for (FieldMiss& m : MissesOf(parsed_.at(k), *total)) {
      out.push_back(
          {name, std::get<1>(k), static_cast<RuleTemplate>(std::get<2>(k)), std::move(m)});
    }
  }
  return out;
}

}  // namespace planwarden::testrunner

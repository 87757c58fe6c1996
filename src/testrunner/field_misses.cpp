/*
 * Finds the field references of a policy's templates that never found their key, and the reads of
 * values left unknown until apply. FieldTracker hands each rule template a fresh KeyRecord per
 * case through Watch, and the template's executions report every lookup into it. UnknownPlaces,
 * built from the case's document in BeginCase, tells whether a missed or null read sits at a key
 * that change.after_unknown marks true. EndCase ORs the records of the rules the case evaluated
 * into per-template totals and marks which undecided keys the document holds, so MissesOf judges
 * each reference against all cases. The calls go BeginCase, then Watch and the executions, then
 * EndCase.
 */
#include "testrunner/field_misses.h"

#include <string_view>

#include "evaluator/functions.h"

namespace planwarden::testrunner {

using evaluator::RuleTemplate;
using value::Value;

namespace {

// Only objects and lists can hold further keys, so texts and scalars are not walked.
bool isContainer(Value v) { return v.IsObject() || v.is(value::Kind::kList); }

}  // namespace

UnknownPlaces::UnknownPlaces(Value root) {
  if (!root.IsObject()) return;
  const Value changes = root.Find("resource_changes");
  if (!changes.is(value::Kind::kList)) return;
  // Pairs are walked depth first on an explicit stack. A pair goes on only when both sides are
  // containers, so a branch that after_unknown does not mirror is never entered.
  std::vector<std::pair<Value, Value>> todo;  // (after, after_unknown) at the same path
  for (const Value r : changes.Items()) {
    if (!r.IsObject()) continue;
    const Value change = r.Find("change");
    if (!change.IsObject()) continue;
    const Value after = change.Find("after"), unknown = change.Find("after_unknown");
    if (!after.IsObject() || !unknown.IsObject()) continue;
    const Value address = r.Find("address");
    // This is the resource's index in addresses_, which Place stores and Unknown returns. An entry
    // without a text address still gets an index, under "(no address)".
    const auto resource = static_cast<uint32_t>(addresses_.size());
    addresses_.emplace_back(address.IsText() ? address.AsText() : std::string_view("(no address)"));
    todo.emplace_back(after, unknown);
    while (!todo.empty()) {
      const auto [a, u] = todo.back();
      todo.pop_back();
      if (a.IsObject() && u.IsObject()) {
        // The key is the object's identity, not its content, so Unknown matches only the very
        // object a lookup ran on. emplace keeps the first resource when the same object is reached
        // twice.
        places_.emplace(a.Referenced(), Place{resource, u});
        for (const value::Member& m : a.Members()) {
          const Value mu = u.Find(m.key.AsText());
          if (isContainer(m.value) && isContainer(mu)) todo.emplace_back(m.value, mu);
        }
      } else if (a.is(value::Kind::kList) && u.is(value::Kind::kList)) {
        // Items pair by index and stop at the shorter list, so extra elements on either side get
        // no Place.
        const auto items = a.Items(), mirrored = u.Items();
        for (size_t i = 0; i < items.size() && i < mirrored.size(); ++i) {
          if (isContainer(items[i]) && isContainer(mirrored[i])) {
            todo.emplace_back(items[i], mirrored[i]);
          }
        }
      }
    }
  }
}

int64_t UnknownPlaces::Unknown(Value object, std::string_view key) const {
  const auto it = places_.find(object.Referenced());
  if (it == places_.end()) return -1;
  // Only a literal true counts. A missing key, or any other value in the mirror, means the value
  // is known.
  if (it->second.mirror.Find(key) != Value::Bool(true)) return -1;
  return it->second.resource;
}

KeyRecord::KeyRecord(uint32_t keys, std::shared_ptr<const UnknownPlaces> places)
    : size_(keys),
      flags_(std::make_unique<std::atomic<uint8_t>[]>(keys)),
      places_(std::move(places)) {}

void KeyRecord::set(uint32_t id, uint8_t bit) {
  if (id >= size_) return;
  std::atomic<uint8_t>& f = flags_[id];
  // Most lookups repeat what is known already: read before writing.
  if ((f.load(std::memory_order_relaxed) & bit) == 0) f.fetch_or(bit, std::memory_order_relaxed);
}

void KeyRecord::Looked(const tmpl::Lookup& l) {
  // A lookup in an object the template built is no read of a document. It sets kBuilt alone,
  // neither Found nor Missed, so MissesOf passes over the key.
  if (l.built) return set(l.key.id, kBuilt);
  set(l.key.id, l.result.IsNoValue() ? kMissed : kFound);
  // An unknown value shows in after as absent or null, so only such results are checked against
  // the mirror. Records without places, such as the totals, skip this step.
  if (places_ == nullptr || !(l.result.IsNoValue() || l.result.IsNothing())) return;
  const int64_t resource = places_->Unknown(l.object, l.key.name);
  if (resource >= 0) unknown(l.key.id, static_cast<uint32_t>(resource));
}

void KeyRecord::unknown(uint32_t id, uint32_t resource) {
  std::lock_guard<std::mutex> lock(mu_);
  // The set keeps each (key, resource) pair once, and the vector keeps the order first heard. The
  // mutex guards both, since several executions may report at once.
  if (unknown_seen_.emplace(id, resource).second) unknown_.emplace_back(id, resource);
}

std::vector<std::pair<uint32_t, uint32_t>> KeyRecord::UnknownReads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unknown_;
}

void KeyRecord::MarkHeld(uint32_t id, bool under) {
  set(id, under ? kHeldAnywhere | kHeldUnder : kHeldAnywhere);
}

void KeyRecord::MergeFrom(const KeyRecord& other) {
  // Flags are ORed over the shorter of the two sizes. The unknown reads of `other` are not merged
  // here; EndCase collects them itself.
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
  // UINT32_MAX marks a key id that no reference holds, and ReferenceTo turns it into an empty
  // FieldMiss. When two references share an id, the later one wins.
  t.where.resize(t.keys, {UINT32_MAX, 0});
  for (size_t r = 0; r < t.refs.size(); ++r) {
    for (size_t i = 0; i < t.refs[r].keys.size(); ++i) {
      const uint32_t id = t.refs[r].keys[i].id;
      if (id < t.keys) t.where[id] = {static_cast<uint32_t>(r), static_cast<uint32_t>(i)};
    }
  }
  return t;
}

std::vector<FieldMiss> MissesOf(const TemplateFields& t, const KeyRecord& heard) {
  std::vector<FieldMiss> out;
  for (const tmpl::FieldReference& r : t.refs) {
    for (size_t i = 0; i < r.keys.size(); ++i) {
      const uint32_t id = r.keys[i].id;
      // Keys that were found, or looked up only in built objects, pass. The chain is judged at its
      // first other key, and the break below ends it there whatever the outcome.
      if (heard.Found(id) || heard.Built(id)) continue;
      // Under the previous key only when that one was read in documents alone.
      const bool under = i > 0 && !heard.Built(r.keys[i - 1].id);
      const bool held = under ? heard.HeldUnder(id) : heard.HeldAnywhere(id);
      // held makes the reference unread rather than a miss. Example: for .a.b, with a found and b
      // missed in every case, b is a miss unless some document has a "b" in the value of an "a".
      // For a first key, a "b" in any object is enough.
      if (held || heard.Missed(id)) out.push_back({r.line, r.column, r.Text(i + 1), held});
      break;
    }
  }
  return out;
}

void MarkHeld(const TemplateFields& t, Value document, KeyRecord& heard) {
  // The undecided keys by name, each with the key its object must hang
  // from (empty: any object).
  struct Wanted {
    uint32_t id;
    std::string_view parent;
  };
  std::unordered_map<std::string_view, std::vector<Wanted>> wanted;
  for (const tmpl::FieldReference& r : t.refs) {
    for (size_t i = 0; i < r.keys.size(); ++i) {
      const uint32_t id = r.keys[i].id;
      // A key already found, or already held both anywhere and under its parent, can no longer
      // change its verdict, so it is not wanted. A first key's parent is empty.
      if (heard.Found(id) || (heard.HeldAnywhere(id) && heard.HeldUnder(id))) continue;
      wanted[r.keys[i].name].push_back({id, i > 0 ? r.keys[i - 1].name : std::string_view()});
    }
  }
  if (wanted.empty()) return;
  std::vector<std::pair<Value, std::string_view>> todo{{document, {}}};  // (value, its key)
  while (!todo.empty()) {
    const auto [v, parent] = todo.back();
    todo.pop_back();
    if (v.is(value::Kind::kList)) {
      for (const Value item : v.Items()) {
        // Objects reached as list items hang from no key. Their members mark a wanted key held
        // anywhere, but held under its parent only when the want names no parent.
        if (isContainer(item)) todo.emplace_back(item, std::string_view());
      }
      continue;
    }
    if (!v.IsObject()) continue;
    for (const value::Member& m : v.Members()) {
      const std::string_view name = m.key.AsText();
      const auto it = wanted.find(name);
      if (it != wanted.end()) {
        for (const Wanted& w : it->second) {
          // When no parent is wanted, both held flags are set, so a first key, or one after a
          // built object, also reads as held through HeldUnder.
          heard.MarkHeld(w.id, w.parent.empty() || (!parent.empty() && w.parent == parent));
        }
      }
      if (isContainer(m.value)) todo.emplace_back(m.value, name);
    }
  }
}

FieldMiss ReferenceTo(const TemplateFields& t, uint32_t id) {
  // An id outside where, or one that no reference holds, gives an empty FieldMiss.
  if (id >= t.where.size() || t.where[id].first >= t.refs.size()) return {};
  const tmpl::FieldReference& r = t.refs[t.where[id].first];
  return {r.line, r.column, r.Text(t.where[id].second + 1), false};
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

std::string DescribeUnknown(std::string_view label, policy::FilePosition at, const FieldMiss& ref,
                            std::string_view address, std::string_view input) {
  std::string out = DescribeMiss(label, at, ref);
  out += " of ";
  out += address;
  out += " is unknown until apply in ";
  out += input;
  return out;
}

FieldTracker::FieldTracker(const policy::Policy& policy) : policy_(&policy) {}

bool FieldTracker::locate(const policy::Rule& rule, size_t* stage, size_t* index) const {
  for (size_t s = 0; s < policy::kStageKeys.size(); ++s) {
    const std::vector<policy::Rule>& rules = policy_->Stage(s);
    // The rule is matched by its address inside a stage's vector, so it must be the policy's own
    // element. A copy is not located, and Watch then returns null.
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
  // A template that does not parse is cached as empty, with zero keys. It is not parsed again, and
  // Watch gives it no record.
  return parsed_.emplace(k, t ? std::move(*t) : TemplateFields{}).first->second;
}

std::shared_ptr<tmpl::FieldWatch> FieldTracker::Watch(const policy::Rule& rule,
                                                      RuleTemplate which) {
  size_t stage = 0, index = 0;
  if (!locate(rule, &stage, &index)) return nullptr;
  const Key k{stage, index, static_cast<int>(which)};
  const TemplateFields& t = fields(k);
  if (t.keys == 0) return nullptr;
  // Each call makes a fresh record that shares this case's UnknownPlaces. A second call for the
  // same template in one case replaces the record that EndCase will merge.
  auto record = std::make_shared<KeyRecord>(t.keys, places_);
  current_[k] = record;
  return record;
}

void FieldTracker::BeginCase(Value document, std::string input) {
  current_.clear();
  document_ = document;
  input_ = std::move(input);
  // It is built once per case, so every record of the case checks unknown values against this
  // document.
  places_ = std::make_shared<const UnknownPlaces>(document);
}

void FieldTracker::EndCase(size_t stage, size_t evaluated) {
  for (const auto& [k, record] : current_) {
    // Records of other stages, and of rules past the one that ended the case, are not counted.
    // Example: with evaluated 3, only rules 0 to 2 are merged.
    if (std::get<0>(k) != stage || std::get<1>(k) >= evaluated) continue;
    std::unique_ptr<KeyRecord>& total = totals_[k];
    const TemplateFields& t = parsed_.at(k);
    // Totals get no UnknownPlaces; they only gather flags.
    if (total == nullptr) total = std::make_unique<KeyRecord>(t.keys);
    total->MergeFrom(*record);
    // This runs after the merge, on this case's document, so the held flags build up across cases
    // only for keys still undecided.
    MarkHeld(t, document_, *total);
    for (const auto& [id, resource] : record->UnknownReads()) {
      const std::string& address = places_->Address(resource);
      // The same read in the same input is reported once per template, even when several cases
      // repeat it.
      if (unknown_seen_.emplace(k, id, address, input_).second) {
        unknowns_[k].emplace_back(id, address, input_);
      }
    }
  }
  current_.clear();
  places_.reset();
  document_ = Value();
}

std::vector<FieldTracker::RuleMiss> FieldTracker::Misses(size_t stage) const {
  std::vector<RuleMiss> out;
  // totals_ is ordered by (stage, rule, template). That gives rule order, with a rule's templates
  // in the order of RuleTemplate's values.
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

std::vector<FieldTracker::RuleUnknown> FieldTracker::Unknowns(size_t stage) const {
  std::vector<RuleUnknown> out;
  for (const auto& [k, reads] : unknowns_) {
    if (std::get<0>(k) != stage) continue;
    const std::string& name = policy_->Stage(stage)[std::get<1>(k)].Name;
    for (const auto& [id, address, input] : reads) {
      out.push_back({name, std::get<1>(k), static_cast<RuleTemplate>(std::get<2>(k)),
                     ReferenceTo(parsed_.at(k), id), address, input});
    }
  }
  return out;
}

}  // namespace planwarden::testrunner

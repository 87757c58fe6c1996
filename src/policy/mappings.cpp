#include "policy/mappings.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace planwarden::policy {

namespace {

// What merges may make in all, far beyond any hand-written file: merge keys
// repeat entries, and a chain of them could repeat them quadratically.
constexpr size_t kMaxEntries = size_t{16} << 20;

// Calls f(key, value) for each key written in mapping m.
template <typename F>
void forWritten(const Document& doc, uint32_t m, F f) {
  const std::vector<Node>& nodes = doc.nodes;
  const uint32_t end = nodes[m].end;
  for (uint32_t k = m + 1; k < end && nodes[k].end < end; k = nodes[nodes[k].end].end) {
    f(k, nodes[k].end);
  }
}

bool isMerge(const Document& doc, uint32_t key) {
  const Node& k = doc.nodes[doc.Resolve(key)];
  return k.kind == NodeKind::kScalar && doc.IsMergeKey(k);
}

}  // namespace

bool KeyText(const Document& doc, uint32_t key, std::string_view* text) {
  const Node& k = doc.nodes[doc.Resolve(key)];
  if (k.kind != NodeKind::kScalar || k.placeholder) return false;
  *text = doc.Text(k);
  return true;
}

types::Result<std::vector<uint32_t>> Mappings::sources(uint32_t mapping,
                                                       uint32_t merge_value) const {
  const std::vector<Node>& nodes = doc_.nodes;
  const uint32_t v = doc_.Resolve(merge_value);
  std::vector<uint32_t> out;
  if (nodes[v].kind == NodeKind::kMapping) {
    out.push_back(v);
  } else if (nodes[v].kind == NodeKind::kSequence) {
    for (uint32_t c = v + 1; c < nodes[v].end; c = nodes[c].end) out.push_back(doc_.Resolve(c));
  } else {
    return types::Unexpected(doc_.ErrorAt(mapping, kBadMerge));
  }
  for (uint32_t s : out) {
    if (nodes[s].kind != NodeKind::kMapping) {
      return types::Unexpected(doc_.ErrorAt(mapping, kBadMerge));
    }
    // The mapping itself or one that holds it: still open where it is merged.
    if (s <= mapping && mapping < nodes[s].end) {
      return types::Unexpected(doc_.ErrorAt(mapping, kSelfMerge));
    }
  }
  return out;
}

types::Result<const std::vector<Entry>*> Mappings::Of(uint32_t m) {
  m = doc_.Resolve(m);
  // Merged mappings first, without recursion. Each one ends before the
  // mapping that merges it starts, or lies inside it: no cycle.
  std::vector<uint32_t> todo = {m};
  while (!todo.empty()) {
    const uint32_t t = todo.back();
    if (cache_.contains(t)) {
      todo.pop_back();
      continue;
    }
    bool waiting = false;
    types::Error err;
    forWritten(doc_, t, [&](uint32_t k, uint32_t v) {
      if (err || !isMerge(doc_, k)) return;
      auto from = sources(t, v);
      if (!from) {
        err = from.error();
        return;
      }
      for (uint32_t s : *from) {
        if (!cache_.contains(s)) {
          todo.push_back(s);
          waiting = true;
        }
      }
    });
    if (err) return types::Unexpected(err);
    if (waiting) continue;
    if (auto r = compute(t); !r) return types::Unexpected(r.error());
    todo.pop_back();
  }
  return &cache_.at(m);
}

types::Result<void> Mappings::compute(uint32_t mapping) {
  std::unordered_set<std::string_view> given;
  forWritten(doc_, mapping, [&](uint32_t k, uint32_t) {
    std::string_view t;
    if (!isMerge(doc_, k) && KeyText(doc_, k, &t)) given.insert(t);
  });
  std::vector<Entry> out;
  forWritten(doc_, mapping, [&](uint32_t k, uint32_t v) {
    if (!isMerge(doc_, k)) {
      out.push_back({k, v});
      return;
    }
    // Sources were checked and computed by Of.
    const auto from = sources(mapping, v);
    if (!from) return;
    for (uint32_t s : *from) {
      for (const Entry& e : cache_.at(s)) {
        std::string_view t;
        if (!KeyText(doc_, e.key, &t) || given.insert(t).second) out.push_back(e);
      }
    }
  });
  entries_ += out.size();
  if (entries_ > kMaxEntries) {
    return types::Unexpected(doc_.ErrorAt(mapping, "the merge keys make the document too large"));
  }
  cache_.emplace(mapping, std::move(out));
  return {};
}

std::pair<uint32_t, uint32_t> FindRepeatedKey(const Document& doc) {
  std::pair<uint32_t, uint32_t> found = {kNoNode, kNoNode};
  std::vector<std::pair<std::string_view, uint32_t>> keys;
  for (uint32_t m = 0; m < doc.nodes.size(); ++m) {
    if (doc.nodes[m].kind != NodeKind::kMapping) continue;
    keys.clear();
    forWritten(doc, m, [&](uint32_t k, uint32_t) {
      std::string_view t;
      if (KeyText(doc, k, &t)) keys.emplace_back(t, k);
    });
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); ++i) {
      if (keys[i].first != keys[i - 1].first || keys[i].second >= found.second) continue;
      // The first occurrence is the first of its run.
      size_t first = i - 1;
      while (first > 0 && keys[first - 1].first == keys[i].first) --first;
      if (first == i - 1) found = {keys[first].second, keys[i].second};
    }
  }
  return found;
}

}  // namespace planwarden::policy

// The keys and values of mappings in a document recorded whole (Recorder
// with keep_all), merge keys applied as the policy readers apply them: for
// readers of YAML files of any shape (test files and their documents).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "policy/document.h"
#include "types/result.h"

namespace planwarden::policy {

struct Entry {
  uint32_t key;    // the key node as written (maybe an alias)
  uint32_t value;  // the value node as written (maybe an alias)
};

class Mappings {
 public:
  explicit Mappings(const Document& doc) : doc_(doc) {}

  // The entries of mapping node m (an alias stands for its node): the keys
  // written in it, in order, with each merge key "<<" replaced by the
  // entries of the mappings it merges (a mapping or a list of mappings)
  // that no key written in m and no earlier merged mapping gives. Errors,
  // at the merging mapping: kBadMerge, kSelfMerge, and merges that would
  // make more entries than any file needs. The vector lives as long as this.
  types::Result<const std::vector<Entry>*> Of(uint32_t m);

 private:
  types::Result<std::vector<uint32_t>> sources(uint32_t mapping, uint32_t merge_value) const;
  types::Result<void> compute(uint32_t mapping);

  const Document& doc_;
  std::unordered_map<uint32_t, std::vector<Entry>> cache_;
  size_t entries_ = 0;
};

// The text of a scalar key node (an alias stands for its node), or false
// for a key that is no scalar.
bool KeyText(const Document& doc, uint32_t key, std::string_view* text);

// The first key written twice in one mapping, anywhere in doc (the repeat
// that comes first in the file): the nodes of both keys, or {kNoNode,
// kNoNode}. A merge key is a key like any other; merged keys are not written.
std::pair<uint32_t, uint32_t> FindRepeatedKey(const Document& doc);

}  // namespace planwarden::policy

// Inline documents of test files: the YAML a case writes under document:,
// read by the policy reader's recorder (merge keys, anchors, aliases, tags
// and plain scalars resolved as in policy files), as the JSON text the
// stage commands would read, so that it is decoded by the same reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "policy/document.h"
#include "policy/mappings.h"
#include "types/result.h"

namespace planwarden::testrunner {

// The JSON text of a node and all below it: plain scalars typed by the YAML
// core schema (null, booleans, numbers, else texts), quoted and block
// scalars as texts, tags honoured, merges applied. Errors are
// policy::PositionError's at the node at fault: a value that does not fit
// its tag, a non-finite number (.inf, .nan), a key that is not a scalar, a
// bad merge, nesting deeper than policy::kMaxDepth (an alias inside the
// node it names), or a text longer than `max_bytes`.
types::Result<std::string> ToJson(const policy::Document& doc, policy::Mappings& mappings,
                                  uint32_t node, size_t max_bytes);

}  // namespace planwarden::testrunner

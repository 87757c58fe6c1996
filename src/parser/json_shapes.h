// The key sequences objects have been read with, as a tree: the objects of
// one kind (every resource change, every "after" of an instance) come with
// the same keys in the same order. Following the tree, the reader expects
// each next key and only compares its bytes; and the order in which an
// object's members are kept (sorted by key, the later of equal keys) is
// worked out once for each sequence instead of for each object.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace planwarden::parser {

// A member waiting for its object to close, with its key's bytes at hand.
struct KeyedMember {
  std::string_view key;
  value::Member member;
};

struct Shape {
  value::Value key;       // the last key of the sequence (shared by the interner)
  std::string_view text;  // its bytes
  bool plain = false;     // the text stands in JSON as it is (no escapes needed)
  uint32_t count = 0;     // keys in the sequence
  Shape* parent = nullptr;
  Shape* first_child = nullptr;
  Shape* next_sibling = nullptr;
  uint32_t children = 0;
  Shape* taken = nullptr;  // the child followed last: the key expected next
  // For objects that are this member's value, or items of a list that is:
  // the first key the last of them had.
  Shape* value_first = nullptr;
  // The text this member's value was the last time, when it stands in JSON
  // as it is: the text expected next time.
  value::Value last_text;
  std::string_view last_bytes;
  // The members to keep, in key order, as positions in the sequence; empty
  // until an object of this shape closes. `identity` when that is all of
  // them in their own order.
  int64_t order = -1;
  uint32_t kept = 0;
  bool identity = false;
};

class Shapes {
 public:
  Shapes() { pool_.emplace_back(); }
  Shape* Root() { return &pool_.front(); }

  // The child of s for the next key k, found or made; null when s has too
  // many children or the tree too many shapes (such objects are sorted the
  // ordinary way).
  Shape* Child(Shape* s, value::Value k);

  // Where the members of an object of shape s go: false when that is not
  // kept (too many orders known); else `identity` when they stay as they
  // are, or `order` lists the positions of the members to keep, in key
  // order. `members` are the object's, to work the order out the first time.
  bool Order(Shape* s, std::span<const KeyedMember> members, bool& identity,
             std::span<const uint32_t>& order);

 private:
  static constexpr size_t kMaxShapes = size_t{1} << 16;
  static constexpr uint32_t kMaxChildren = 64;
  static constexpr uint32_t kMaxKeys = 512;
  static constexpr size_t kMaxOrders = size_t{1} << 20;

  std::deque<Shape> pool_;
  std::vector<uint32_t> orders_;
};

}  // namespace planwarden::parser

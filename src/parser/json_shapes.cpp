/*
 * Grows the tree of key sequences one key at a time, giving null once a limit is reached, and
 * works out, once per shape, which member positions an object keeps and in what key order, storing
 * them in one shared array that the shapes index into.
 */
#include "parser/json_shapes.h"

#include <algorithm>
#include <numeric>

#include "value/keys.h"

namespace planwarden::parser {

namespace {

// Bytes 0x80 and above pass; only control characters, quotes and backslashes need escapes.
bool standsAsItIs(std::string_view t) {
  for (unsigned char c : t) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

Shape* Shapes::Child(Shape* s, value::Value k) {
  for (Shape* c = s->first_child; c != nullptr; c = c->next_sibling) {
    if (c->key == k) return c;
  }
  // Limits are checked only when k is new, so known children are still found at any size.
  if (s->children == kMaxChildren || s->count == kMaxKeys || pool_.size() == kMaxShapes) {
    return nullptr;
  }
  Shape& c = pool_.emplace_back();
  c.key = k;
  c.text = k.AsText();
  c.plain = standsAsItIs(c.text);
  c.count = s->count + 1;
  c.parent = s;
  c.next_sibling = s->first_child;
  s->first_child = &c;
  ++s->children;
  return &c;
}

bool Shapes::Order(Shape* s, std::span<const KeyedMember> members, bool& identity,
                   std::span<const uint32_t>& order) {
  // Only the first object closing with this shape computes the order; later ones reuse it.
  if (s->order < 0) {
    if (orders_.size() + members.size() > kMaxOrders) return false;
    const size_t from = orders_.size();
    orders_.resize(from + members.size());
    uint32_t* idx = orders_.data() + from;
    std::iota(idx, idx + members.size(), 0u);
    const size_t kept = value::KeepLastInKeyOrder(std::span<uint32_t>(idx, members.size()),
                                                  [&](uint32_t i) { return members[i].key; });
    orders_.resize(from + kept);
    s->order = static_cast<int64_t>(from);
    s->kept = static_cast<uint32_t>(kept);
    s->identity = kept == members.size();
    // For keys "b","a" the positions become {1,0}, so identity is false even though nothing was
    // dropped.
    for (size_t i = 0; s->identity && i < kept; ++i) s->identity = idx[i] == i;
  }
  identity = s->identity;
  order = {orders_.data() + s->order, s->kept};
  return true;
}

}  // namespace planwarden::parser

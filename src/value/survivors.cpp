#include "value/survivors.h"

#include <cstring>

namespace planwarden::value {

namespace {

constexpr uint32_t kOlder = ~uint32_t{0};  // a root that holds nothing to copy

static_assert(sizeof(Member) == 2 * sizeof(Value), "members are read as a run of values");

// The values a list or an object holds (an object's keys and values in
// turn); none for the other kinds.
std::span<const Value> valuesIn(Value v) {
  switch (v.kind()) {
    case Kind::kList:
    case Kind::kTextList:
      return v.Items();
    case Kind::kObject: {
      const std::span<const Member> m = v.Members();
      return {reinterpret_cast<const Value*>(m.data()), 2 * m.size()};
    }
    default:
      return {};
  }
}

// Whether `v` refers to memory made since the mark.
bool isNew(const Arena& arena, const Arena::Mark& mark, Value v) {
  const void* p = v.Referenced();
  return p != nullptr && arena.MadeSince(mark, p);
}

}  // namespace

bool Survivors::Keep(Arena& arena, const Arena::Mark& mark, std::span<Value* const> roots) {
  bytes_.clear();
  pieces_.clear();
  patches_.clear();
  root_pieces_.clear();
  // A table grown by a large survivor set is dropped once the sets are small
  // again, so that clearing it does not cost its size at every call.
  if (seen_.bucket_count() > 4096 && seen_.size() * 8 < seen_.bucket_count()) {
    seen_ = {};
  } else {
    seen_.clear();
  }
  for (Value* r : roots) root_pieces_.push_back(copyOut(arena, mark, *r));

  arena.Release(mark);
  for (Piece& p : pieces_) {
    p.to = static_cast<unsigned char*>(arena.Allocate(p.size, p.align));
    std::memcpy(p.to, bytes_.data() + p.at, p.size);
    for (size_t i = p.patch; i < p.patch_end; ++i) {
      const Patch& at = patches_[i];
      Value old;
      std::memcpy(&old, p.to + at.offset, sizeof old);
      const Value moved = old.MovedTo(pieces_[at.piece].to);
      std::memcpy(p.to + at.offset, &moved, sizeof moved);
    }
  }
  for (size_t i = 0; i < roots.size(); ++i) {
    if (root_pieces_[i] != kOlder) *roots[i] = roots[i]->MovedTo(pieces_[root_pieces_[i]].to);
  }
  return !pieces_.empty();
}

// Copies the new parts of `root` out, each after those it refers to (a walk
// on a stack of its own: lists nest as deep as the data does). Returns the
// index of root's piece, or kOlder.
uint32_t Survivors::copyOut(const Arena& arena, const Arena::Mark& mark, Value root) {
  if (!isNew(arena, mark, root)) return kOlder;
  const auto found = seen_.find(root.Referenced());
  if (found != seen_.end()) return found->second;
  stack_.clear();
  stack_.push_back({root, 0});
  while (!stack_.empty()) {
    const std::span<const Value> values = valuesIn(stack_.back().v);
    bool deeper = false;
    while (!deeper && stack_.back().next < values.size()) {
      const Value c = values[stack_.back().next++];
      if (!isNew(arena, mark, c) || seen_.contains(c.Referenced())) continue;
      if (valuesIn(c).empty()) {
        emit(arena, mark, c);
      } else {
        stack_.push_back({c, 0});  // a value refers only to older ones: no cycles
        deeper = true;
      }
    }
    if (deeper) continue;
    const Value done = stack_.back().v;
    stack_.pop_back();
    emit(arena, mark, done);
  }
  return seen_.find(root.Referenced())->second;
}

// Copies the block `v` refers to, whose new values were copied before it.
void Survivors::emit(const Arena& arena, const Arena::Mark& mark, Value v) {
  const auto* from = static_cast<const unsigned char*>(v.Referenced());
  const std::span<const Value> values = valuesIn(v);
  Piece p{from, 0, alignof(uint64_t), bytes_.size(), patches_.size(), 0, nullptr};
  switch (v.kind()) {
    case Kind::kText: {
      const std::string_view t = v.AsText();
      p.size =
          static_cast<size_t>(reinterpret_cast<const unsigned char*>(t.data()) - from) + t.size();
      p.align = 1;
      break;
    }
    case Kind::kInteger:
      p.size = sizeof(int64_t);
      break;
    default:  // a list or an object: its count, then its values
      p.size = sizeof(uint64_t) + values.size() * sizeof(Value);
      break;
  }
  bytes_.insert(bytes_.end(), from, from + p.size);
  for (const Value& c : values) {
    if (!isNew(arena, mark, c)) continue;
    const size_t offset = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&c) - from);
    patches_.push_back({offset, seen_.find(c.Referenced())->second});
  }
  p.patch_end = patches_.size();
  seen_.emplace(from, static_cast<uint32_t>(pieces_.size()));
  pieces_.push_back(p);
}

}  // namespace planwarden::value

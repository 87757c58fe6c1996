#include "value/arena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace planwarden::value {

Arena::~Arena() {
  for (void* c : chunks_) std::free(c);
}

void Arena::NewChunk(size_t min_bytes) {
  size_t size = std::max(next_chunk_, min_bytes + 16);
  if (limit_ != 0 && used_ + size > limit_) {
    if (used_ + min_bytes + 16 > limit_) throw ArenaExhausted();
    size = limit_ - used_;
  }
  if (watch_ != nullptr) watch_->Growing(used_ + size);
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  chunks_.push_back(p);
  used_ += size;
  cur_ = static_cast<unsigned char*>(p);
  end_ = cur_ + size;
  // Grow chunk sizes geometrically, up to 64 MiB, to keep malloc calls few.
  next_chunk_ = std::min<size_t>(next_chunk_ * 2, size_t{64} << 20);
}

void* Arena::Allocate(size_t bytes, size_t align) {
  auto p = reinterpret_cast<uintptr_t>(cur_);
  uintptr_t aligned = (p + align - 1) & ~(uintptr_t{align} - 1);
  if (cur_ == nullptr || aligned + bytes > reinterpret_cast<uintptr_t>(end_)) {
    NewChunk(bytes + align);
    p = reinterpret_cast<uintptr_t>(cur_);
    aligned = (p + align - 1) & ~(uintptr_t{align} - 1);
  }
  cur_ = reinterpret_cast<unsigned char*>(aligned + bytes);
  return reinterpret_cast<void*>(aligned);
}

Value Arena::Text(std::string_view s) {
  if (s.empty()) return EmptyText();
  size_t k = textrep::PrefixSize(s.size());
  auto* p = static_cast<unsigned char*>(Allocate(k + s.size(), 1));
  textrep::WritePrefix(p, s.size());
  std::memcpy(p + k, s.data(), s.size());
  return Value::TextAt(p);
}

static ListRep* NewList(Arena& a, std::span<const Value> items) {
  auto* rep = static_cast<ListRep*>(a.Allocate(sizeof(ListRep) + items.size() * sizeof(Value)));
  rep->count = items.size();
  if (!items.empty()) std::memcpy(rep->items(), items.data(), items.size() * sizeof(Value));
  return rep;
}

Value Arena::List(std::span<const Value> items) { return Value::ListAt(NewList(*this, items)); }

Value Arena::TextList(std::span<const Value> texts) {
  return Value::TextListAt(NewList(*this, texts));
}

size_t SortAndDedupMembers(std::span<Member> members) {
  auto less = [](const Member& a, const Member& b) { return a.key.AsText() < b.key.AsText(); };
  if (!std::is_sorted(members.begin(), members.end(), less)) {
    std::stable_sort(members.begin(), members.end(), less);
  }
  // Keep the last member of each run of equal keys.
  size_t out = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key.AsText() == members[i].key.AsText()) continue;
    members[out++] = members[i];
  }
  return out;
}

Value Arena::SortedObject(std::span<const Member> members) {
  auto* rep =
      static_cast<ObjectRep*>(Allocate(sizeof(ObjectRep) + members.size() * sizeof(Member)));
  rep->count = members.size();
  if (!members.empty()) {
    std::memcpy(rep->members(), members.data(), members.size() * sizeof(Member));
  }
  return Value::ObjectAt(rep);
}

Value Arena::Object(std::span<Member> members) {
  size_t n = SortAndDedupMembers(members);
  return SortedObject(members.first(n));
}

}  // namespace planwarden::value

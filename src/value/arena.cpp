#include "value/arena.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "value/keys.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace planwarden::value {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// Chunks from this size on are mapped whole and in large pages.
constexpr size_t kMapFrom = size_t{4} << 20;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Whether transparent huge pages can back memory that asks for them. When
// they cannot, mapped chunks are faulted in 2 MiB at a time instead, one
// call for each in place of 512 faults of a small page.
bool largePagesOn() {
  static const bool on = [] {
    int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[128] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    std::string_view s(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return s.find("[never]") == std::string_view::npos && !s.empty();
  }();
  return on;
}

}  // namespace

void Arena::freeChunk(const Chunk& c) {
  if (c.mapped) {
    ::munmap(c.begin, c.size);
  } else {
    std::free(c.begin);
  }
}

Arena::~Arena() {
  for (const Chunk& c : chunks_) freeChunk(c);
}

size_t Arena::bytes_filled() const {
  return filled_ + (chunks_.empty() ? 0 : static_cast<size_t>(cur_ - chunks_[current_].begin));
}

// Makes chunk `chunk` the one being filled, from `at` on.
void Arena::enter(size_t chunk, unsigned char* at) {
  if (cur_ != nullptr) chunks_[current_].ready_end = end_;  // leaves the chunk being filled
  current_ = chunk;
  Chunk& c = chunks_[chunk];
  cur_ = at;
  chunk_end_ = c.begin + c.size;
  end_ = c.ready_end;
}

void Arena::releaseSlow(const Mark& m) {
  if (chunks_.empty()) return;
  if (m.cur == nullptr) {  // taken before the first chunk: from the start of it
    filled_ = 0;
    return enter(0, chunks_[0].begin);
  }
  filled_ = m.filled;
  enter(m.chunk, m.cur);
}

bool Arena::MadeSince(const Mark& m, const void* p) const {
  if (chunks_.empty()) return false;
  const auto* q = static_cast<const unsigned char*>(p);
  const size_t first = m.cur == nullptr ? 0 : m.chunk;
  for (size_t i = first; i <= current_; ++i) {
    const Chunk& c = chunks_[i];
    const unsigned char* from = i == m.chunk && m.cur != nullptr ? m.cur : c.begin;
    const unsigned char* to = i == current_ ? cur_ : c.begin + c.size;
    if (q >= from && q < to) return true;
  }
  return false;
}

size_t Arena::FilledSince(const Mark& m) const {
  if (m.cur == nullptr || chunks_.empty()) return bytes_filled();
  return bytes_filled() - (m.filled + static_cast<size_t>(m.cur - chunks_[m.chunk].begin));
}

// An anonymous mapping of `size` bytes (a multiple of kLargePage) starting
// on a large-page boundary, or null.
unsigned char* Arena::mapChunk(size_t size) {
  void* p = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = roundUp(start, kLargePage);
  if (aligned > start) ::munmap(p, aligned - start);
  size_t tail = kLargePage - (aligned - start);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* begin = reinterpret_cast<unsigned char*>(aligned);
  if (largePagesOn()) {
    ::madvise(begin, size, MADV_HUGEPAGE);
  } else {
    populate_ = true;
  }
  return begin;
}

// A new chunk of `size` bytes after the current one, which it becomes.
// Chunks given back after the current one are too small for what is
// wanted (grow tried them first), so they go.
bool Arena::newChunk(size_t size) {
  if (watch_ != nullptr) watch_->Growing(used_ + size);
  Chunk c{nullptr, size, size >= kMapFrom, nullptr};
  if (c.mapped) {
    c.size = roundUp(size, kLargePage);
    c.begin = mapChunk(c.size);
  } else {
    c.begin = static_cast<unsigned char*>(std::malloc(size));
  }
  if (c.begin == nullptr) return false;
  c.ready_end = c.mapped && populate_ ? c.begin : c.begin + c.size;
  const size_t keep = chunks_.empty() ? 0 : current_ + 1;
  for (size_t i = keep; i < chunks_.size(); ++i) {
    used_ -= chunks_[i].size;
    freeChunk(chunks_[i]);
  }
  chunks_.resize(keep);
  chunks_.reserve(keep + 1);
  if (!chunks_.empty()) filled_ += static_cast<size_t>(cur_ - chunks_[current_].begin);
  chunks_.push_back(c);
  used_ += c.size;
  enter(chunks_.size() - 1, c.begin);
  if (c.mapped && populate_) advance();
  return true;
}

// Faults in the next part of a mapped chunk (without large pages).
void Arena::advance() {
  unsigned char* to = std::min(chunk_end_, end_ + kLargePage);
  ::madvise(end_, static_cast<size_t>(to - end_), MADV_POPULATE_WRITE);
  end_ = to;
}

void Arena::Reserve(size_t bytes) {
  if (bytes < kMapFrom) return;
  for (size_t size = bytes; size >= kMapFrom; size /= 2) {
    if (limit_ != 0 && used_ + size > limit_) continue;
    if (newChunk(size)) return;
  }
}

void Arena::grow(size_t min_bytes) {
  if (end_ < chunk_end_ && static_cast<size_t>(chunk_end_ - cur_) >= min_bytes) {
    while (static_cast<size_t>(end_ - cur_) < min_bytes) advance();
    return;
  }
  // A chunk given back by a Release, when it is large enough.
  if (!chunks_.empty() && current_ + 1 < chunks_.size() &&
      chunks_[current_ + 1].size >= min_bytes + 16) {
    filled_ += static_cast<size_t>(cur_ - chunks_[current_].begin);
    enter(current_ + 1, chunks_[current_ + 1].begin);
    while (static_cast<size_t>(end_ - cur_) < min_bytes) advance();
    return;
  }
  size_t size = std::max(next_chunk_, min_bytes + 16);
  if (limit_ != 0 && used_ + size > limit_) {
    if (used_ + min_bytes + 16 > limit_) throw ArenaExhausted();
    size = limit_ - used_;
  }
  if (!newChunk(size)) throw std::bad_alloc();
  // Grow chunk sizes geometrically, up to 64 MiB, to keep system calls few.
  next_chunk_ = std::min<size_t>(next_chunk_ * 2, size_t{64} << 20);
}

void* Arena::allocateSlow(size_t bytes, size_t align) {
  grow(bytes + align);
  auto p = reinterpret_cast<uintptr_t>(cur_);
  uintptr_t aligned = (p + align - 1) & ~(uintptr_t{align} - 1);
  cur_ = reinterpret_cast<unsigned char*>(aligned + bytes);
  return reinterpret_cast<void*>(aligned);
}

unsigned char* Arena::Move(unsigned char* from, size_t n, size_t more) {
  cur_ = from;  // the bytes stay uncommitted where they are
  grow(n + more);
  if (cur_ != from) std::memcpy(cur_, from, n);  // old chunks live as long as the arena
  return cur_;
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

Value Arena::Object(std::span<Member> members) {
  const size_t n = KeepLastInKeyOrder(members, [](const Member& m) { return m.key.AsText(); });
  auto* rep = static_cast<ObjectRep*>(Allocate(sizeof(ObjectRep) + n * sizeof(Member)));
  rep->count = n;
  if (n != 0) std::memcpy(rep->members(), members.data(), n * sizeof(Member));
  return Value::ObjectAt(rep);
}

}  // namespace planwarden::value

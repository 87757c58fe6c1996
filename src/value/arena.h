// Bump allocation for values: memory is handed out in growing chunks and
// released all at once when the arena is destroyed, or back to a mark taken
// earlier, when nothing made since then is used any more (what an iteration
// of a template made and dropped); chunks given back that way are kept and
// filled again. Not thread-safe: one thread builds into an arena (one at a
// time); afterwards the values may be read anywhere.
//
// Releasing to a mark relies on one invariant: a value refers only to memory
// older than itself. Builders take finished values and values never change,
// so nothing made before a mark points into what was handed out after it;
// only holders outside the arena (a template's variables) can, and those
// have what they hold made again below the mark first (value/survivors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace planwarden::value {

// Thrown by Allocate when the arena's limit would be passed. Template
// execution catches it and reports an execution error.
struct ArenaExhausted : std::bad_alloc {
  const char* what() const noexcept override { return "out of memory for values"; }
};

// Told before an arena takes more memory from the system, with the bytes it
// will then hold. It may wait (an execution running ahead of its turn pauses
// there) or throw, as Allocate may.
class GrowthWatch {
 public:
  virtual void Growing(size_t bytes) = 0;

 protected:
  ~GrowthWatch() = default;
};

class Arena {
 public:
  // `limit` caps the bytes this arena may hold (0: no cap beyond the system's).
  explicit Arena(size_t limit = 0, GrowthWatch* watch = nullptr) : limit_(limit), watch_(watch) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Takes about `bytes` from the system in one piece, in large pages where
  // the system has them, for a builder that knows roughly how much it will
  // fill (a document of known size). Only what is filled is ever touched.
  // Does nothing when the system refuses; chunks then come as usual.
  void Reserve(size_t bytes);

  void* Allocate(size_t bytes, size_t align = alignof(uint64_t)) {
    auto p = reinterpret_cast<uintptr_t>(cur_);
    uintptr_t aligned = (p + align - 1) & ~(uintptr_t{align} - 1);
    if (cur_ == nullptr || aligned + bytes > reinterpret_cast<uintptr_t>(end_)) {
      return allocateSlow(bytes, align);
    }
    cur_ = reinterpret_cast<unsigned char*>(aligned + bytes);
    return reinterpret_cast<void*>(aligned);
  }

  // Open-ended writing, for texts whose length is known only at their end:
  // Room(n) makes n bytes free at the cursor and returns it; Limit() is the
  // end of the free bytes; Commit(p) keeps everything up to p. Nothing is
  // kept until Commit; Move(from, n) carries the n uncommitted bytes at
  // `from` (the cursor) to a fresh chunk with `more` free bytes after them.
  unsigned char* Room(size_t n) {
    if (cur_ == nullptr || static_cast<size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  unsigned char* Limit() const { return end_; }
  void Commit(unsigned char* p) { cur_ = p; }
  unsigned char* Move(unsigned char* from, size_t n, size_t more);

  // A point in the arena's filling. Release(m) gives back everything
  // allocated since m was taken: values made since then must not be used
  // afterwards. Marks are released innermost first (a mark taken before
  // another is never released while the later one is still to be used).
  struct Mark {
    size_t chunk = 0;
    unsigned char* cur = nullptr;
    size_t filled = 0;
  };
  Mark GetMark() const { return {current_, cur_, filled_}; }
  void Release(const Mark& m) {
    if (m.chunk == current_ && m.cur != nullptr) {
      cur_ = m.cur;
      return;
    }
    if (cur_ == nullptr) return;  // nothing handed out yet
    releaseSlow(m);
  }
  // Whether p points into memory handed out since m was taken.
  bool MadeSince(const Mark& m, const void* p) const;
  // Bytes handed out since m was taken (what the chunks hold, as
  // bytes_filled counts them).
  size_t FilledSince(const Mark& m) const;

  size_t bytes_used() const { return used_; }
  // Bytes handed out so far (what the chunks hold, not their size).
  size_t bytes_filled() const;

  // Builders. Each copies what it is given into the arena.
  Value Text(std::string_view s);
  Value Integer(int64_t i) { return Value::Integer(i, *this); }
  Value List(std::span<const Value> items);
  Value TextList(std::span<const Value> texts);  // every element a text
  // Puts `members` in key order and keeps the last of equal keys (the rules
  // of value/keys.h); the span is reordered in the process.
  Value Object(std::span<Member> members);

 private:
  struct Chunk {
    unsigned char* begin;
    size_t size;
    bool mapped;               // from mmap, else from malloc
    unsigned char* ready_end;  // how far the chunk is faulted in (mapped, no large pages)
  };

  void* allocateSlow(size_t bytes, size_t align);
  void releaseSlow(const Mark& m);
  void enter(size_t chunk, unsigned char* at);
  void freeChunk(const Chunk& c);
  void grow(size_t min_bytes);
  bool newChunk(size_t size);
  unsigned char* mapChunk(size_t size);
  void advance();

  // chunks_[current_] is being filled; those after it were given back by a
  // Release and are filled again next.
  std::vector<Chunk> chunks_;
  size_t current_ = 0;
  unsigned char* cur_ = nullptr;
  unsigned char* end_ = nullptr;        // end of the part handed out so far
  unsigned char* chunk_end_ = nullptr;  // end of the current chunk
  size_t next_chunk_ = 64 * 1024;
  size_t used_ = 0;
  size_t filled_ = 0;  // bytes handed out from chunks before the current one
  size_t limit_;
  GrowthWatch* watch_;
  bool populate_ = false;  // mapped chunks are faulted in ahead, in batches
};

}  // namespace planwarden::value

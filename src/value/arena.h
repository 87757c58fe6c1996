// Bump allocation for values: memory is handed out in growing chunks and
// released all at once when the arena is destroyed. Not thread-safe: one
// thread builds into an arena; afterwards the values may be read anywhere.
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

  void* Allocate(size_t bytes, size_t align = alignof(uint64_t));
  size_t bytes_used() const { return used_; }

  // Builders. Each copies what it is given into the arena.
  Value Text(std::string_view s);
  Value Integer(int64_t i) { return Value::Integer(i, *this); }
  Value List(std::span<const Value> items);
  Value TextList(std::span<const Value> texts);  // every element a text
  // Sorts `members` by key (stable) and keeps the last of equal keys; the
  // span is reordered in the process.
  Value Object(std::span<Member> members);
  // Like Object, for members already sorted with unique keys.
  Value SortedObject(std::span<const Member> members);

 private:
  void NewChunk(size_t min_bytes);

  std::vector<void*> chunks_;
  unsigned char* cur_ = nullptr;
  unsigned char* end_ = nullptr;
  size_t next_chunk_ = 64 * 1024;
  size_t used_ = 0;
  size_t limit_;
  GrowthWatch* watch_;
};

// Sorts members by key bytes, stable, then drops all but the last of each run
// of equal keys. Returns the number of members kept (at the front).
size_t SortAndDedupMembers(std::span<Member> members);

}  // namespace planwarden::value

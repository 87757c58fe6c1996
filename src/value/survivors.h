// What outlives the memory it was made in: at the end of a range element
// whose values some outer variables took, the parts of those values made
// since the element's mark are copied out, the arena is released to the
// mark, and the copies are made again from there, so that what the element
// made and nothing holds is given back while what is held stays.
//
//   Survivors s;
//   bool any = s.Keep(arena, mark, roots);  // roots: the holders' values
//
// Only memory made since the mark is copied; what is older (the document,
// values made before the mark, static constants) is shared as it was. Parts
// shared inside or between the roots stay shared, once. The copies keep the
// arena's invariant: each is made after everything it refers to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "value/arena.h"
#include "value/value.h"

namespace planwarden::value {

class Survivors {
 public:
  // Releases `arena` to `mark` with the values `roots` point to kept: those
  // then refer to the copies. Returns whether any root held memory made
  // since the mark. The buffers stay for the next call. May throw as
  // Arena::Allocate does, with the roots then no longer usable.
  bool Keep(Arena& arena, const Arena::Mark& mark, std::span<Value* const> roots);

 private:
  // One block of memory to copy: where it was, its bytes in `bytes_` from
  // `at`, and its values that refer to other pieces (patches_ from `patch`).
  struct Piece {
    const unsigned char* from;
    size_t size;
    size_t align;
    size_t at;
    size_t patch, patch_end;
    unsigned char* to;
  };
  // A value at byte `offset` of a piece that refers to piece `piece`.
  struct Patch {
    size_t offset;
    uint32_t piece;
  };
  struct Visit {
    Value v;
    size_t next;  // the next of its values to look at
  };

  uint32_t copyOut(const Arena& arena, const Arena::Mark& mark, Value root);
  void emit(const Arena& arena, const Arena::Mark& mark, Value v);

  std::vector<unsigned char> bytes_;
  std::vector<Piece> pieces_;  // each after the pieces it refers to
  std::vector<Patch> patches_;
  std::vector<Visit> stack_;
  std::vector<uint32_t> root_pieces_;
  std::unordered_map<const void*, uint32_t> seen_;  // where a piece was -> its index
};

}  // namespace planwarden::value

// The JSON reader: RFC 8259, one value with only space, tab, CR and LF around
// it, at most kMaxDepth nested arrays and objects, numbers as correctly
// rounded doubles (out of range is an error), strings with every escape
// decoded and bad UTF-8 or lone surrogate escapes as U+FFFD, and the later of
// two equal keys kept. Works with an explicit stack, so no input can exhaust
// the call stack, and on a window of the input, so only the values are held.
//
// A second reader can take the second half of a large document on another
// thread: it starts at a comma found near the middle (a split point) without
// knowing how deep it is, keeps what it reads in the containers it did not
// see open as loose pieces, and hands them over when the first reader gets
// there; see json_split.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "parser/json_error.h"
#include "parser/json_input.h"
#include "parser/json_shapes.h"
#include "parser/json_text.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::parser {

inline constexpr size_t kMaxDepth = 10000;

class SplitHelper;

class Reader {
 public:
  Reader(Window& in, value::Arena& arena);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Decodes the document from the window's first byte. kOk: Root() holds
  // it; kFail: the bytes are not one JSON value, or the window ended in a
  // read error. Throws std::bad_alloc when memory runs out.
  Status Run();
  value::Value Root() const { return root_; }
  // Where and why Run stopped, after kFail for bytes that are not JSON.
  const Failure& failure() const { return failure_; }

  // Makes Run hand over to `helper` when it reaches the comma before the
  // byte at `offset` in the container that holds it.
  void SplitAt(uint64_t offset, SplitHelper* helper);
  // Whether Run took over the helper's part.
  bool TookOver() const { return took_over_; }

  // The helper's side: decodes from a split point (the window's first byte,
  // just after a comma) to the end of the document. `stop` is polled
  // between windows. kOk when the bytes from the split point on are the
  // rest of some document.
  Status RunFromSplit(const std::atomic<bool>* stop);

 private:
  struct Frame {
    uint32_t base;  // where this container's entries start on items_ / members_
    bool object;
    Shape* shape;  // an object's keys so far, or null when not followed
    // Where the first key of an object here (this one, or an item of this
    // list) is remembered for the next one.
    Shape** first;
  };
  using Entry = KeyedMember;
  // On the helper's side, a container it did not see open: what it read of
  // it, items_ or members_ from *_begin to *_end.
  struct Loose {
    enum Kind : uint8_t { kUnknown, kObject, kList } kind = kUnknown;
    uint32_t items_begin = 0, items_end = 0, members_begin = 0, members_end = 0;
  };
  enum class State : uint8_t { kValue, kOpened, kKey, kAfter, kEnd, kLooseEntry };
  // A string's decoded bytes: in the window, or pending in the arena.
  struct Text {
    const unsigned char* data;
    size_t size;
    bool pending;
  };

  Status steps();
  void refill();
  Status fail(const unsigned char* p, Stop stop);
  bool cut(const unsigned char* p) const { return p == end_ && !last_; }
  Status text(const unsigned char*& p, Text& t);
  template <class Table>
  value::Value keep(Table& table, Text t, bool* shared = nullptr);
  bool expectedText(const unsigned char* p, std::string_view text) const;
  void followKey(Frame& f, Shape* next);
  Status number(const unsigned char*& p, value::Value& v);
  value::Value close();
  value::Value object(const Frame& f);
  bool takeOver();
  bool closeLoose(bool object);

  Window& in_;
  value::Arena& arena_;
  const DecodeText decode_;
  const unsigned char* p_;
  const unsigned char* end_;
  bool last_;
  State state_ = State::kValue;
  value::Value root_;
  Failure failure_;
  std::vector<Frame> frames_;
  std::vector<value::Value> items_;
  std::vector<Entry> members_;
  TextInterner keys_{size_t{1} << 20};
  RecentTexts values_;
  Shapes shapes_;
  Shape* spare_first_ = nullptr;  // first keys of objects with no member to remember them

  // The main side's split point.
  uint64_t split_offset_ = UINT64_MAX;
  const unsigned char* split_ = nullptr;  // the split point's address once in the window
  SplitHelper* helper_ = nullptr;
  bool took_over_ = false;

  // The helper's side.
  bool loose_mode_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  std::vector<Loose> loose_;  // innermost first; the last is still open
  // The most of frames_.size() less the loose containers closed, at an open.
  ptrdiff_t deepest_open_ = PTRDIFF_MIN;

  friend class SplitHelper;
};

}  // namespace planwarden::parser

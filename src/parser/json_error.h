// Saying why a document is not JSON: where the reader stopped, what it
// expected there and what it found, in the words a user can act on.
#pragma once

#include <cstdint>

#include "parser/json_input.h"
#include "types/error.h"

namespace planwarden::parser {

// What the reader expected where it stopped.
enum class Stop : uint8_t {
  kValue,       // a value (or the string or number that starts there is bad)
  kName,        // a member name in double quotes, then ':'
  kNextMember,  // ',' or '}' after a member
  kNextItem,    // ',' or ']' after an item
  kEnd,         // the end of the input after the document
  kDepth,       // room for one more nested array or object
};

struct Failure {
  uint64_t offset = 0;  // of the byte the reader stopped at
  Stop stop = Stop::kValue;
  bool top = false;  // outside every array and object
};

// The cause of an INPUT_PARSE error: "line 2, column 5 (byte 12): expected
// ',' or '}' after a member, found "x": 1}"", with a hint when the first line
// looks like text written before the document. Reads the bytes it needs
// from the window, again from a seekable source, or on from a stream (the
// window then moves on); call it before the window is drained.
types::Error DescribeFailure(Window& in, const Source& source, const Failure& failure);

}  // namespace planwarden::parser

// Decoding JSON strings in place.
//
// Decoded text is never longer than its source, except where an invalid
// UTF-8 byte (1 byte) becomes U+FFFD (3 bytes). So the decoded bytes are
// written over the source, and the text's length prefix goes into the bytes
// just before them: the opening quote and the separator before it, which the
// reader has consumed. The data moves right when the prefix needs more room,
// and the text is copied into the arena only when even that does not fit
// (a string of 2 MiB or more, or one that grows through replacement).
#pragma once

#include <string>
#include <string_view>

#include "value/arena.h"
#include "value/value.h"

namespace planwarden::parser {

class StringDecoder {
 public:
  // `begin` is the first byte of the document; the byte before a string
  // (other than one at `begin`) must be free to overwrite.
  StringDecoder(unsigned char* begin, value::Arena& arena) : begin_(begin), arena_(arena) {}

  // `p` points at an opening quote. On success, stores the text in `out`, its
  // bytes in `text`, and moves `p` past the closing quote. False for a raw
  // control character, a bad escape, or a missing closing quote.
  bool Decode(unsigned char*& p, value::Value& out, std::string_view& text);

 private:
  value::Value place(unsigned char* quote, size_t length, unsigned char* close,
                     std::string_view& text);
  bool decodeCopying(unsigned char* quote, unsigned char* w, unsigned char* r, unsigned char*& p,
                     value::Value& out, std::string_view& text);

  unsigned char* begin_;
  value::Arena& arena_;
  std::string scratch_;  // reused by decodeCopying
};

}  // namespace planwarden::parser

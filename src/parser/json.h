// Input documents: ParseJSON reads a JSON file into a Document, the value
// tree that every rule's templates read.
//
// A Document owns all its values refer to (the file's bytes, where most
// texts are decoded in place, and the arena holding the rest). It is never
// changed after decoding and is shared through std::shared_ptr<const
// Document>, so template executions on other threads, including ones
// abandoned after a timeout, keep it alive for as long as they run.
#pragma once

#include <memory>
#include <string_view>

#include "parser/bytes.h"
#include "types/result.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::parser {

class Document;
using DocumentPtr = std::shared_ptr<const Document>;

class Document {
 public:
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The decoded value; never nothing (a file holding null is refused).
  value::Value Root() const { return root_; }
  // Size of the decoded JSON text, and bytes taken by the arena.
  size_t SourceBytes() const { return bytes_.size; }
  size_t ArenaBytes() const { return arena_.bytes_used(); }

 private:
  explicit Document(Bytes bytes) : bytes_(std::move(bytes)) {}
  static types::Result<DocumentPtr> decode(Bytes bytes);
  friend types::Result<DocumentPtr> ParseJSON(std::string_view path);
  friend types::Result<DocumentPtr> ParseJSONBytes(std::string_view json);

  Bytes bytes_;
  value::Arena arena_;
  value::Value root_;
};

// Reads and decodes the file at `path` ("-": standard input), logging
// "Parsing JSON file:" and "Successfully parsed JSON file". Errors are
// AppErrors: FILE_SYSTEM when the file cannot be read (missing, unreadable,
// a directory or a device), with the system's error as cause; INPUT_MISSING
// for an empty file; INPUT_PARSE when the bytes are not exactly one JSON
// value; INPUT_INVALID for null.
types::Result<DocumentPtr> ParseJSON(std::string_view path);

// The same for JSON text in memory (copied), without the debug lines.
types::Result<DocumentPtr> ParseJSONBytes(std::string_view json);

}  // namespace planwarden::parser

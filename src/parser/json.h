// Input documents: ParseJSON reads a JSON file into a Document, the value
// tree that every rule's templates read.
//
// A Document owns all its values refer to (the arenas holding them; the
// file's bytes are not kept). It is never changed after decoding and is
// shared through std::shared_ptr<const Document>, so template executions on
// other threads, including ones abandoned after a timeout, keep it alive for
// as long as they run.
#pragma once

#include <memory>
#include <string_view>

#include "types/result.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::parser {

class Document;
using DocumentPtr = std::shared_ptr<const Document>;
class Source;
struct ReadOptions;

class Document {
 public:
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The decoded value; never nothing (a file holding null is refused).
  value::Value Root() const { return root_; }
  // Size of the decoded JSON text, and bytes the values take.
  size_t SourceBytes() const { return source_bytes_; }
  size_t ArenaBytes() const;
  // Whether a second thread decoded part of it (the benchmark tool says).
  bool DecodedOnTwoThreads() const { return helper_arena_ != nullptr; }

 private:
  Document() = default;
  friend types::Result<DocumentPtr> ParseJSONFrom(const Source& source, const ReadOptions& options);

  value::Arena arena_;
  std::unique_ptr<value::Arena> helper_arena_;  // what a second thread decoded
  size_t source_bytes_ = 0;
  value::Value root_;
};

// Reads and decodes the file at `path` ("-": standard input), logging
// "Parsing JSON file:" and "Successfully parsed JSON file". Errors are
// AppErrors: FILE_SYSTEM when the file cannot be read (missing, unreadable,
// a directory or a device), with the system's error as cause; INPUT_MISSING
// for an empty file; INPUT_PARSE when the bytes are not exactly one JSON
// value, with where and why as its cause; INPUT_INVALID for null.
types::Result<DocumentPtr> ParseJSON(std::string_view path);

// The same for JSON text in memory (copied), without the debug lines.
types::Result<DocumentPtr> ParseJSONBytes(std::string_view json);

// The same for any source, read as `options` say (json_split.h): how the
// tests reach windows and split points of every size.
types::Result<DocumentPtr> ParseJSONFrom(const Source& source, const ReadOptions& options);

}  // namespace planwarden::parser

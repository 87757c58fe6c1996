// Decoding a large document on two threads.
//
// A split point is the byte after a comma that is followed by white space
// or none, a quote and a byte that cannot come after a closing quote (`,"t`
// in minified documents, `,\n    "t` in indented ones): in any document the
// reader accepts, that quote opens a string, so the comma stands between two
// entries of some container. A helper thread decodes from the split point to
// the end with its own window and arena, not knowing how deep it starts; the
// main reader decodes from the start and, when it reaches that very comma,
// takes over what the helper read (json_reader.h). When the main reader never reaches
// it, or the helper failed, the main reader reads on by itself: the outcome
// is always the one reading alone would give, errors included.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "parser/json_input.h"
#include "parser/json_reader.h"
#include "sync/sync.h"
#include "value/arena.h"

namespace planwarden::parser {

// The split point at or after `target`, searched in the next 64 KiB.
std::optional<uint64_t> FindSplit(const Source& source, uint64_t target);

class SplitHelper {
 public:
  SplitHelper(const Source& source, uint64_t split, size_t window_bytes, size_t arena_bytes);
  SplitHelper(const SplitHelper&) = delete;
  SplitHelper& operator=(const SplitHelper&) = delete;
  ~SplitHelper();  // stops the helper and waits for it

  // Starts the helper thread; false when no thread could be started.
  bool Start();
  // Asks the helper to give up soon.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  // Waits for the helper; its reader when it decoded the rest, else null.
  const Reader* Finish();
  // Frees what the helper read, once it is not taken over.
  void Release();
  // The arena the taken-over values live in.
  std::unique_ptr<value::Arena> TakeArena() { return std::move(arena_); }
  // Where the helper's input ended.
  uint64_t EndOffset() const { return window_->Offset(window_->end()); }

 private:
  void run();

  std::unique_ptr<Window> window_;
  std::unique_ptr<value::Arena> arena_;
  std::unique_ptr<Reader> reader_;
  size_t arena_bytes_;
  std::atomic<bool> stop_{false};
  bool decoded_ = false;
  bool joined_ = false;
  sync::Thread thread_;
};

// How a document is read: the window's size and, for tests, a forced split
// target (an offset near which to split whatever the document's size).
struct ReadOptions {
  size_t window_bytes = size_t{1} << 20;
  std::optional<uint64_t> split_target;
};

}  // namespace planwarden::parser

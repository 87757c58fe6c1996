// The bytes the JSON reader decodes, taken from their source a window at a
// time: only the window is ever held, whatever the size of the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "files/read_file.h"
#include "types/result.h"

namespace planwarden::parser {

// Zero bytes after the window's data, so that scanners can look ahead and
// stop at a zero without checking for the end.
inline constexpr size_t kPadding = 64;

// Where the bytes come from: read at any offset, by several threads at once.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes at `offset` into buf: how many, 0 at the end.
  virtual types::Result<size_t> ReadAt(uint64_t offset, unsigned char* buf, size_t n) const = 0;
  // The size expected (a file's size when opened; 0 when not known).
  virtual uint64_t Size() const = 0;
  // Whether ReadAt takes any offset; else the bytes come in order.
  virtual bool Seekable() const = 0;
};

class FileSource final : public Source {
 public:
  explicit FileSource(files::InputFile file) : file_(std::move(file)) {}
  types::Result<size_t> ReadAt(uint64_t offset, unsigned char* buf, size_t n) const override {
    return file_.ReadAt(offset, buf, n);
  }
  uint64_t Size() const override { return file_.Size(); }
  bool Seekable() const override { return file_.Seekable(); }

 private:
  files::InputFile file_;
};

// Bytes in memory, handed out at most `piece` at a time (0: any amount);
// not seekable, they are read as a stream of unknown size.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes, size_t piece = 0, bool seekable = true)
      : bytes_(bytes), piece_(piece), seekable_(seekable) {}
  types::Result<size_t> ReadAt(uint64_t offset, unsigned char* buf, size_t n) const override;
  uint64_t Size() const override { return seekable_ ? bytes_.size() : 0; }
  bool Seekable() const override { return seekable_; }

 private:
  std::string_view bytes_;
  size_t piece_;
  bool seekable_;
};

// Line breaks counted over some bytes: how many, and the offset where the
// line after the last one starts (0 while there is none).
struct LineCount {
  uint64_t breaks = 0;
  uint64_t line_start = 0;
};
// Adds the line feeds of the n bytes at p, which stand at `offset`.
void CountLines(const unsigned char* p, size_t n, uint64_t offset, LineCount& count);

struct FreeWindow {
  void operator()(unsigned char* p) const { std::free(p); }
};

// The bytes of [Offset(begin()), Offset(end())) of the source, followed by
// kPadding zero bytes. Refill moves the part still needed to the front and
// reads more after it; the window grows when that part fills it.
class Window {
 public:
  Window(const Source& source, uint64_t offset, size_t capacity)
      : source_(source), next_(offset), base_(offset), capacity_(capacity) {}

  // Reads the first bytes. False when memory runs out (bad_alloc is thrown).
  void Fill();
  unsigned char* begin() const { return buf_.get(); }
  unsigned char* end() const { return buf_.get() + size_; }
  // True when nothing follows end(): the source ended or could not be read.
  bool last() const { return last_; }
  // Keeps the bytes from `keep` on and reads more after them; returns where
  // `keep`'s byte is now. Call only when !last().
  unsigned char* Refill(const unsigned char* keep);
  // Reads on to the end of the source, to learn whether it can be read.
  void Drain();
  // The read error that ended the window, if one did.
  const std::optional<types::Error>& error() const { return error_; }
  // The line feeds before begin(), counted for a source that cannot be
  // read again (a seekable one can tell them itself).
  const LineCount& DroppedLines() const { return dropped_lines_; }

  uint64_t Offset(const unsigned char* p) const {
    return base_ + static_cast<uint64_t>(p - buf_.get());
  }
  // The address of the source byte at `offset` when it is in the window
  // (end() included), else null.
  unsigned char* At(uint64_t offset) const {
    if (offset < base_ || offset - base_ > size_) return nullptr;
    return buf_.get() + (offset - base_);
  }

 private:
  void readMore();

  const Source& source_;
  uint64_t next_;  // offset of the next read
  uint64_t base_;  // offset of begin()
  std::unique_ptr<unsigned char, FreeWindow> buf_;
  size_t capacity_;
  size_t size_ = 0;
  bool last_ = false;
  std::optional<types::Error> error_;
  LineCount dropped_lines_;
};

}  // namespace planwarden::parser

/*
 * Reads bytes into a Window and counts line feeds over them. Fill allocates the buffer and must
 * come first; Refill and Drain reuse it, and every readMore ends by zeroing kPadding bytes after
 * the data.
 */
#include "parser/json_input.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

#include "parser/json_bytes.h"

namespace planwarden::parser {

types::Result<size_t> MemorySource::ReadAt(uint64_t offset, unsigned char* buf, size_t n) const {
  if (offset >= bytes_.size()) return size_t{0};
  size_t k = std::min<uint64_t>(n, bytes_.size() - offset);
  // A nonzero piece_ caps every read, so callers must loop as readMore does.
  if (piece_ != 0) k = std::min(k, piece_);
  std::memcpy(buf, bytes_.data() + offset, k);
  return k;
}

void Window::Fill() {
  auto* p = static_cast<unsigned char*>(std::malloc(capacity_ + kPadding));
  if (p == nullptr) throw std::bad_alloc();
  buf_.reset(p);
  readMore();
}

// Fills the window (pipes and the like hand out a little at a time).
void Window::readMore() {
  // A read error or a zero-length read sets last_ and stops; an error is also kept for error().
  while (size_ < capacity_) {
    types::Result<size_t> n = source_.ReadAt(next_, buf_.get() + size_, capacity_ - size_);
    if (!n) {
      error_ = n.error();
      last_ = true;
      break;
    }
    if (*n == 0) {
      last_ = true;
      break;
    }
    size_ += *n;
    next_ += *n;
  }
  std::memset(buf_.get() + size_, 0, kPadding);
}

void CountLines(const unsigned char* p, size_t n, uint64_t offset, LineCount& count) {
  size_t i = 0;
#if defined(__x86_64__)
  const __m128i nl = _mm_set1_epi8('\n');
#endif
  for (; i + 16 <= n; i += 16) {
#if defined(__x86_64__)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)));
#else
    const unsigned m = ByteMask16(p + i, '\n');
#endif
    if (m == 0) continue;
    count.breaks += static_cast<uint64_t>(__builtin_popcount(m));
    // The highest set bit marks the last line feed: m = 0b100 gives 31 - 29 = 2, so the next line
    // starts at offset + i + 3.
    count.line_start = offset + i + (31 - static_cast<unsigned>(__builtin_clz(m))) + 1;
  }
  for (; i < n; ++i) {
    if (p[i] != '\n') continue;
    ++count.breaks;
    count.line_start = offset + i + 1;
  }
}

unsigned char* Window::Refill(const unsigned char* keep) {
  const size_t shift = static_cast<size_t>(keep - buf_.get());
  if (shift > 0) {
    // A stream cannot be read again, so line feeds in the bytes about to be dropped are counted
    // first.
    if (!source_.Seekable()) CountLines(buf_.get(), shift, base_, dropped_lines_);
    std::memmove(buf_.get(), keep, size_ - shift);
    size_ -= shift;
    base_ += shift;
  }
  if (size_ == capacity_) {  // one token fills the window: make it larger
    auto* p = static_cast<unsigned char*>(std::realloc(buf_.get(), 2 * capacity_ + kPadding));
    if (p == nullptr) throw std::bad_alloc();
    (void)buf_.release();  // realloc moved or kept the block: p owns it now
    buf_.reset(p);
    capacity_ *= 2;
  }
  readMore();
  return buf_.get();
}

void Window::Drain() {
  while (!last_) {
    size_ = 0;
    base_ = next_;
    readMore();
  }
}

}  // namespace planwarden::parser

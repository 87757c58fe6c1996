#include "parser/json_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace planwarden::parser {

types::Result<size_t> MemorySource::ReadAt(uint64_t offset, unsigned char* buf, size_t n) const {
  if (offset >= bytes_.size()) return size_t{0};
  size_t k = std::min<uint64_t>(n, bytes_.size() - offset);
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

unsigned char* Window::Refill(const unsigned char* keep) {
  const size_t shift = static_cast<size_t>(keep - buf_.get());
  if (shift > 0) {
    std::memmove(buf_.get(), keep, size_ - shift);
    size_ -= shift;
    base_ += shift;
  }
  if (size_ == capacity_) {  // one token fills the window: make it larger
    auto* p = static_cast<unsigned char*>(std::realloc(buf_.get(), 2 * capacity_ + kPadding));
    if (p == nullptr) throw std::bad_alloc();
    buf_.release();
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

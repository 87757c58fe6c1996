#include "parser/json_split.h"

#include <cstring>
#include <new>
#include <vector>

namespace planwarden::parser {

namespace {

// Bytes that may follow a closing quote in a document the reader accepts.
bool mayFollowString(unsigned char c) {
  return std::memchr(":,}] \t\r\n\"", c, 10) != nullptr;  // the 10th byte is the 0
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The split point for the comma at b[i] (see json_split.h), or 0.
size_t splitAfter(const unsigned char* b, size_t n, size_t i) {
  size_t q = i + 1;
  while (q < n && isSpace(b[q])) ++q;
  if (q + 1 < n && b[q] == '"' && !mayFollowString(b[q + 1])) return i + 1;
  return 0;
}

constexpr size_t kSearch = 64 * 1024;
constexpr size_t kHelperStack = 256 * 1024;

}  // namespace

std::optional<uint64_t> FindSplit(const Source& source, uint64_t target) {
  std::vector<unsigned char> buf(kSearch);
  types::Result<size_t> n = source.ReadAt(target, buf.data(), buf.size());
  if (!n) return std::nullopt;
  for (size_t i = 0; i < *n; ++i) {
    if (buf[i] != ',') continue;
    if (size_t at = splitAfter(buf.data(), *n, i)) return target + at;
  }
  return std::nullopt;
}

SplitHelper::SplitHelper(const Source& source, uint64_t split, size_t window_bytes,
                         size_t arena_bytes)
    : window_(std::make_unique<Window>(source, split, window_bytes)),
      arena_(std::make_unique<value::Arena>()),
      arena_bytes_(arena_bytes) {}

SplitHelper::~SplitHelper() {
  Stop();
  if (!joined_) thread_.Join();
}

bool SplitHelper::Start() {
  joined_ = !thread_.Start([this] { run(); }, kHelperStack);
  return !joined_;
}

void SplitHelper::run() {
  try {
    arena_->Reserve(arena_bytes_);
    window_->Fill();
    reader_ = std::make_unique<Reader>(*window_, *arena_);
    decoded_ = reader_->RunFromSplit(&stop_) == Status::kOk && !window_->error();
  } catch (const std::bad_alloc&) {
    decoded_ = false;
  }
}

const Reader* SplitHelper::Finish() {
  if (!joined_) {
    thread_.Join();
    joined_ = true;
  }
  return decoded_ ? reader_.get() : nullptr;
}

void SplitHelper::Release() {
  Finish();
  reader_.reset();
  arena_.reset();
  decoded_ = false;
}

bool Reader::closeLoose(bool object) {
  Loose& l = loose_.back();
  if (l.kind != Loose::kUnknown && (l.kind == Loose::kObject) != object) return false;
  l.kind = object ? Loose::kObject : Loose::kList;
  l.items_end = static_cast<uint32_t>(items_.size());
  l.members_end = static_cast<uint32_t>(members_.size());
  if (loose_.size() > kMaxDepth) return false;
  Loose next;
  next.items_begin = l.items_end;
  next.members_begin = l.members_end;
  loose_.push_back(next);
  return true;
}

// At the split point's comma: takes what the helper read when it fits the
// containers open here (as many as the helper closed, of the same kinds, and
// no deeper than the limit allows) and closes them all.
bool Reader::takeOver() {
  SplitHelper* h = helper_;
  helper_ = nullptr;
  split_ = nullptr;
  const Reader* b = h->Finish();
  const size_t d = frames_.size();
  bool fits = b != nullptr && b->loose_.size() - 1 == d &&
              b->loose_.back().kind == Loose::kUnknown &&  // nothing after the last close
              (b->deepest_open_ == PTRDIFF_MIN ||
               static_cast<ptrdiff_t>(d) + b->deepest_open_ < static_cast<ptrdiff_t>(kMaxDepth));
  for (size_t j = 0; fits && j < d; ++j) {
    fits = (b->loose_[j].kind == Loose::kObject) == frames_[d - 1 - j].object;
  }
  if (!fits) {
    h->Release();
    return false;
  }
  for (size_t j = 0; j < d; ++j) {
    const Loose& l = b->loose_[j];
    frames_.back().shape = nullptr;  // its keys are no longer the shape's
    if (frames_.back().object) {
      members_.insert(members_.end(), b->members_.begin() + l.members_begin,
                      b->members_.begin() + l.members_end);
    } else {
      items_.insert(items_.end(), b->items_.begin() + l.items_begin,
                    b->items_.begin() + l.items_end);
    }
    value::Value v = close();
    if (frames_.empty()) {
      root_ = v;
    } else if (frames_.back().object) {
      members_.back().member.value = v;
    } else {
      items_.push_back(v);
    }
  }
  took_over_ = true;
  return true;
}

}  // namespace planwarden::parser

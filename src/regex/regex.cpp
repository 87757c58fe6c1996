#include "regex/regex.h"

#include <re2/re2.h>

#include <algorithm>

#include "text/unicode.h"
#include "text/utf8.h"

namespace planwarden::regex {

std::string RewriteNamedGroups(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 4);
  bool in_class = false;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      out.push_back(c);
      out.push_back(p[++i]);
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out.push_back(c);
      continue;
    }
    if (c == '[') {
      in_class = true;
      out.push_back(c);
      // A ']' right after '[' or '[^' is a literal member, not the end.
      if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
      if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
      continue;
    }
    if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' &&
        p[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

// Upper bounds of the engine's memory, from its program size (instructions).
// Compiling keeps the pattern, its parsed tree and the program: measured at
// under 120 bytes per instruction and 4 per pattern byte over a fixed 1 KiB.
// The first search with groups builds a reverse program of about the same
// size, and each of the two automata in use starts with work queues and
// start states.
uint64_t compiledBytes(size_t pattern_size, uint64_t insts) {
  return 1024 + 4 * uint64_t{pattern_size} + 2 * 128 * insts + 2 * (1024 + 16 * insts);
}

// An automaton state holds a list of instructions (with separators) and one
// pointer per byte class plus the end of text; every byte range of the
// program splits the bytes in at most four more classes (case folding
// included), beside a few for line and word boundaries.
uint64_t stateBytes(uint64_t insts) {
  const uint64_t classes = std::min<uint64_t>(256, 4 * insts + 10);
  return 64 + 8 * insts + 8 * (classes + 1);
}

}  // namespace

// Tells which pattern the engine is searching with on this thread, for the
// engine's notice that an automaton is full.
struct SearchScope {
  explicit SearchScope(const Regex* re) : outer(current) { current = re; }
  ~SearchScope() { current = outer; }
  static void onAutomatonFull(const re2::hooks::DFAStateCacheReset&) {
    if (current != nullptr) current->filled();
  }
  const Regex* outer;
  static thread_local const Regex* current;
};
thread_local const Regex* SearchScope::current = nullptr;

types::Result<std::shared_ptr<const Regex>> Regex::Compile(std::string_view pattern) {
  static const bool kWatching = [] {
    re2::hooks::SetDFAStateCacheResetHook(&SearchScope::onAutomatonFull);
    return true;
  }();
  (void)kWatching;
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(int64_t{64} << 20);
  std::string rewritten = RewriteNamedGroups(pattern);
  auto re = std::make_unique<RE2>(rewritten, opts);
  if (!re->ok()) {
    return types::Unexpected(types::MakeError(re->error()));
  }
  std::shared_ptr<Regex> r(new Regex());
  r->names_.assign(re->NumberOfCapturingGroups() + 1, std::string());
  for (const auto& [name, index] : re->NamedCapturingGroups()) {
    if (index >= 0 && static_cast<size_t>(index) < r->names_.size()) r->names_[index] = name;
  }
  const auto insts = static_cast<uint64_t>(std::max(re->ProgramSize(), 0));
  r->compiled_bytes_ = compiledBytes(pattern.size(), insts);
  r->state_bytes_ = stateBytes(insts);
  r->re_ = std::move(re);
  return std::shared_ptr<const Regex>(std::move(r));
}

Regex::~Regex() = default;

uint64_t Regex::HeldBytes() const {
  return compiled_bytes_ + std::min(grown_.load(std::memory_order_relaxed), kEngineMemory);
}

void Regex::ChargeGrowthTo(std::atomic<uint64_t>& account) const {
  account_.store(&account, std::memory_order_release);
}

void Regex::charge(uint64_t add) const {
  if (auto* account = account_.load(std::memory_order_acquire)) {
    account->fetch_add(add, std::memory_order_relaxed);
  }
}

// Past kQuietGrowth a search costs one load here.
void Regex::grew(size_t bytes, size_t passes) const {
  const uint64_t now = grown_.load(std::memory_order_relaxed);
  if (now >= kQuietGrowth) return;
  const uint64_t states = (uint64_t{bytes} + 1) * passes;
  const uint64_t add = std::min(kQuietGrowth - now, states * state_bytes_);
  grown_.fetch_add(add, std::memory_order_relaxed);
  charge(add);
}

void Regex::filled() const {
  uint64_t now = grown_.load(std::memory_order_relaxed);
  while (now < kEngineMemory && !grown_.compare_exchange_weak(now, kEngineMemory)) {
  }
  if (now < kEngineMemory) charge(kEngineMemory - now);
}

bool Regex::match(std::string_view s, size_t pos, re2::StringPiece* groups, int ngroups) const {
  SearchScope scope(this);
  return re_->Match(re2::StringPiece(s.data(), s.size()), pos, s.size(), RE2::UNANCHORED, groups,
                    ngroups);
}

int Regex::NumGroups() const { return re_->NumberOfCapturingGroups(); }

const std::string& Regex::GroupName(int i) const {
  static const std::string kNone;
  if (i < 1 || static_cast<size_t>(i) >= names_.size()) return kNone;
  return names_[i];
}

bool Regex::Search(std::string_view s) const {
  grew(s.size(), 1);
  return match(s, 0, nullptr, 0);
}

// A forward pass finds where the match ends, a reverse one where it starts.
bool Regex::MatchAt(std::string_view s, size_t pos, std::vector<std::string_view>& groups,
                    int ngroups) const {
  grew(s.size() - std::min(pos, s.size()), 2);
  return matchAt(s, pos, groups, ngroups);
}

bool Regex::matchAt(std::string_view s, size_t pos, std::vector<std::string_view>& groups,
                    int ngroups) const {
  if (ngroups < 1) ngroups = 1;
  std::vector<re2::StringPiece> sp(ngroups);
  if (!match(s, pos, sp.data(), ngroups)) return false;
  groups.resize(ngroups);
  for (int i = 0; i < ngroups; ++i) groups[i] = std::string_view(sp[i].data(), sp[i].size());
  return true;
}

template <typename Deliver>
void Regex::ForEachMatch(std::string_view s, int n, int ngroups, Deliver deliver) const {
  if (n < 0) n = static_cast<int>(std::min<size_t>(s.size() + 1, INT32_MAX));
  std::vector<std::string_view> m;
  size_t pos = 0;
  int found = 0;
  const char* prev_end = nullptr;
  // The forward passes read the text once and a little past each match end,
  // the reverse passes only the matches.
  grew(s.size(), 3);
  while (found < n && pos <= s.size()) {
    if (!matchAt(s, pos, m, ngroups)) break;
    bool accept = true;
    const char* mend = m[0].data() + m[0].size();
    if (mend == s.data() + pos) {
      // An empty match: never directly after the previous match; step one rune.
      if (m[0].data() == prev_end) accept = false;
      size_t width = pos < s.size() ? text::DecodeRune(s, pos).width : 0;
      pos = width > 0 ? pos + width : s.size() + 1;
    } else {
      pos = static_cast<size_t>(mend - s.data());
    }
    prev_end = mend;
    if (accept) {
      deliver(m);
      ++found;
    }
  }
}

std::vector<std::string_view> Regex::FindAll(std::string_view s, int n) const {
  std::vector<std::string_view> out;
  ForEachMatch(s, n, 1, [&](const std::vector<std::string_view>& m) { out.push_back(m[0]); });
  return out;
}

std::vector<std::vector<std::string_view>> Regex::FindAllSubmatch(std::string_view s, int n) const {
  std::vector<std::vector<std::string_view>> out;
  ForEachMatch(s, n, NumGroups() + 1,
               [&](const std::vector<std::string_view>& m) { out.push_back(m); });
  return out;
}

// Reads a group reference after '$': "name" or "{name}". Returns false when
// malformed, in which case the '$' is kept as text.
static bool ExtractRef(std::string_view str, std::string_view& name, int& num, size_t& used) {
  if (str.empty()) return false;
  bool brace = false;
  size_t start = 0;
  if (str[0] == '{') {
    brace = true;
    start = 1;
  }
  size_t i = start;
  while (i < str.size()) {
    text::DecodedRune r = text::DecodeRune(str, i);
    if (!text::IsLetter(r.rune) && !text::IsDigit(r.rune) && r.rune != '_') break;
    i += r.width;
  }
  if (i == start) return false;
  name = str.substr(start, i - start);
  if (brace) {
    if (i >= str.size() || str[i] != '}') return false;
    ++i;
  }
  num = 0;
  for (char c : name) {
    if (c < '0' || c > '9' || num >= 100000000) {
      num = -1;
      break;
    }
    num = num * 10 + (c - '0');
  }
  if (name[0] == '0' && name.size() > 1) num = -1;
  used = i;
  return true;
}

void Regex::Expand(std::string& dst, std::string_view repl,
                   const std::vector<std::string_view>& m) const {
  while (!repl.empty()) {
    size_t dollar = repl.find('$');
    if (dollar == std::string_view::npos) break;
    dst.append(repl.substr(0, dollar));
    repl.remove_prefix(dollar + 1);
    if (!repl.empty() && repl[0] == '$') {
      dst.push_back('$');
      repl.remove_prefix(1);
      continue;
    }
    std::string_view name;
    int num = -1;
    size_t used = 0;
    if (!ExtractRef(repl, name, num, used)) {
      dst.push_back('$');
      continue;
    }
    repl.remove_prefix(used);
    if (num >= 0) {
      if (static_cast<size_t>(num) < m.size() && m[num].data() != nullptr) dst.append(m[num]);
    } else {
      for (size_t i = 1; i < names_.size(); ++i) {
        if (names_[i] == name && i < m.size()) {
          if (m[i].data() != nullptr) dst.append(m[i]);
          break;
        }
      }
    }
  }
  dst.append(repl);
}

std::string Regex::ReplaceAll(std::string_view s, std::string_view repl) const {
  const int ngroups = repl.find('$') != std::string_view::npos ? NumGroups() + 1 : 1;
  std::string out;
  std::vector<std::string_view> m;
  size_t last_end = 0;
  size_t search = 0;
  grew(s.size(), 3);  // as in ForEachMatch
  while (search <= s.size()) {
    if (!matchAt(s, search, m, ngroups)) break;
    const size_t a0 = static_cast<size_t>(m[0].data() - s.data());
    const size_t a1 = a0 + m[0].size();
    out.append(s.substr(last_end, a0 - last_end));
    // No replacement for an empty match directly after another match.
    if (a1 > last_end || a0 == 0) Expand(out, repl, m);
    last_end = a1;
    size_t width = search < s.size() ? text::DecodeRune(s, search).width : 0;
    if (search + width > a1) {
      search += width;
    } else if (search + 1 > a1) {
      ++search;
    } else {
      search = a1;
    }
  }
  out.append(s.substr(last_end));
  return out;
}

}  // namespace planwarden::regex

#include "regex/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <bit>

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

// The engine's memory (RE2's max_mem) bounds what a pattern holds: two
// thirds for the program and the automata of forward searches, a third for
// the reverse program that finds where a match starts and its automaton.
// An automaton that fills its share is started over, or the search goes on
// with the engine's slower matcher, with the same results. So the bound is
// what the pattern is charged, not a measure: the engine tells nobody how
// much its automata hold, and a bound fixed at compile time needs no
// counting on the search path. Most patterns stay at the minimum, whose
// automata keep hundreds of states; a program gets about kEngineBytesPerInst
// per instruction, enough for the automaton states that large alternations
// need, up to the most any pattern got before (and the largest patterns
// need to compile at all).
uint64_t engineMemoryFor(uint64_t insts) {
  return std::clamp(std::bit_ceil(std::max<uint64_t>(insts, 1) * Regex::kEngineBytesPerInst),
                    Regex::kMinEngineMemory, Regex::kMaxEngineMemory);
}

// What the parsed pattern holds beside the engine's memory: measured at
// under 30 bytes per pattern byte (an alternation of single letters) and 10
// per instruction (large alternations), over a fixed 4 KiB.
uint64_t parsedBytes(size_t pattern_size, uint64_t insts) {
  return 4096 + 32 * uint64_t{pattern_size} + 16 * insts;
}

std::unique_ptr<RE2> compileWith(const std::string& pattern, uint64_t mem) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(static_cast<int64_t>(mem));
  return std::make_unique<RE2>(pattern, opts);
}

uint64_t programSize(const RE2& re) { return static_cast<uint64_t>(std::max(re.ProgramSize(), 0)); }

}  // namespace

// The first try guesses one instruction per pattern byte; one too large for
// its memory is compiled again with the most there is, and one whose program
// needs other memory than it got, again with that, or the least above it that
// compiles (the program is the same; a try that fails leaves the last one).
types::Result<std::shared_ptr<const Regex>> Regex::Compile(std::string_view pattern) {
  const std::string rewritten = RewriteNamedGroups(pattern);
  uint64_t mem = engineMemoryFor(pattern.size());
  std::unique_ptr<RE2> re = compileWith(rewritten, mem);
  if (re->error_code() == RE2::ErrorPatternTooLarge && mem < kMaxEngineMemory) {
    mem = kMaxEngineMemory;
    re = compileWith(rewritten, mem);
  }
  if (!re->ok()) return types::Unexpected(types::MakeError(re->error()));
  const uint64_t need = engineMemoryFor(programSize(*re));
  if (need > mem) {
    if (auto fitted = compileWith(rewritten, need); fitted->ok()) {
      re = std::move(fitted);
      mem = need;
    }
  }
  // The compiler also gives up on a parsed pattern with many more nodes than
  // its memory allows instructions, whatever the program becomes.
  for (uint64_t less = need; less < mem; less *= 4) {
    if (auto fitted = compileWith(rewritten, less); fitted->ok()) {
      re = std::move(fitted);
      mem = less;
    }
  }
  std::shared_ptr<Regex> r(new Regex());
  r->names_.assign(re->NumberOfCapturingGroups() + 1, std::string());
  for (const auto& [name, index] : re->NamedCapturingGroups()) {
    if (index >= 0 && static_cast<size_t>(index) < r->names_.size()) r->names_[index] = name;
  }
  r->held_bytes_ = mem + parsedBytes(pattern.size(), programSize(*re));
  r->re_ = std::move(re);
  return std::shared_ptr<const Regex>(std::move(r));
}

Regex::~Regex() = default;

bool Regex::match(std::string_view s, size_t pos, re2::StringPiece* groups, int ngroups) const {
  return re_->Match(re2::StringPiece(s.data(), s.size()), pos, s.size(), RE2::UNANCHORED, groups,
                    ngroups);
}

int Regex::NumGroups() const { return re_->NumberOfCapturingGroups(); }

const std::string& Regex::GroupName(int i) const {
  static const std::string kNone;
  if (i < 1 || static_cast<size_t>(i) >= names_.size()) return kNone;
  return names_[i];
}

bool Regex::Search(std::string_view s) const { return match(s, 0, nullptr, 0); }

bool Regex::MatchAt(std::string_view s, size_t pos, std::vector<std::string_view>& groups,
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
  while (found < n && pos <= s.size()) {
    if (!MatchAt(s, pos, m, ngroups)) break;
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
  while (search <= s.size()) {
    if (!MatchAt(s, search, m, ngroups)) break;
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

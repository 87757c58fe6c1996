// Regular expressions with RE2 syntax and leftmost-first matching. The only
// module that sees RE2. A compiled Regex is immutable and may be used by any
// number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"

namespace re2 {
class RE2;
class StringPiece;
}  // namespace re2

namespace planwarden::regex {

class Regex {
 public:
  // Compiles pattern. "(?<name>" is accepted as "(?P<name>". The error's
  // message is the engine's description of what is wrong.
  static types::Result<std::shared_ptr<const Regex>> Compile(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whether the pattern matches anywhere in s.
  bool Search(std::string_view s) const;

  // The leftmost match at or after byte `pos` of s (the text before pos is
  // still context for ^, \b and the like). groups[0] is the whole match,
  // groups[i] the i-th group; a group that did not take part has data() ==
  // nullptr. `ngroups` is how many of them to fill (1 = the match only).
  bool MatchAt(std::string_view s, size_t pos, std::vector<std::string_view>& groups,
               int ngroups = 1) const;

  // Successive non-overlapping matches from the left, at most n (n < 0: all).
  // An empty match right after the previous match is skipped.
  std::vector<std::string_view> FindAll(std::string_view s, int n) const;
  // The same, with every group of each match.
  std::vector<std::vector<std::string_view>> FindAllSubmatch(std::string_view s, int n) const;

  // s with every non-overlapping match replaced by repl, in which "$1",
  // "${1}", "$name" and "${name}" stand for groups and "$$" for "$".
  std::string ReplaceAll(std::string_view s, std::string_view repl) const;

  int NumGroups() const;  // capturing groups, not counting the whole match

  // The name of group i (1-based), or "" for unnamed groups.
  const std::string& GroupName(int i) const;

  // The most this pattern holds, whatever it searches: the engine's memory
  // for it (its programs and the automata its searches grow, which the
  // engine keeps within that memory by starting them over) and the parsed
  // pattern beside it. Fixed once compiled.
  uint64_t HeldBytes() const { return held_bytes_; }

  // The engine's memory for one pattern: at least kMinEngineMemory, about
  // kEngineBytesPerInst per instruction of its program, at most
  // kMaxEngineMemory (which the largest patterns get).
  static constexpr uint64_t kMinEngineMemory = uint64_t{256} << 10;
  static constexpr uint64_t kEngineBytesPerInst = 1024;
  static constexpr uint64_t kMaxEngineMemory = uint64_t{64} << 20;

 private:
  Regex() = default;
  template <typename Deliver>
  void ForEachMatch(std::string_view s, int n, int ngroups, Deliver deliver) const;
  void Expand(std::string& dst, std::string_view repl,
              const std::vector<std::string_view>& m) const;
  bool match(std::string_view s, size_t pos, re2::StringPiece* groups, int ngroups) const;

  std::unique_ptr<re2::RE2> re_;
  std::vector<std::string> names_;  // index = group number; [0] unused
  uint64_t held_bytes_ = 0;
};

// The pattern with "(?<name>" rewritten to "(?P<name>" outside classes and escapes.
std::string RewriteNamedGroups(std::string_view pattern);

}  // namespace planwarden::regex

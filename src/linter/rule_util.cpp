/*
 * Counts non-overlapping occurrences of a needle by repeated find, and picks the listed words
 * found in case-folded text.
 */
#include "linter/rule_util.h"

#include "text/unicode.h"

namespace planwarden::linter {

size_t countOccurrences(std::string_view s, std::string_view needle) {
  size_t n = 0;
  // Searching again from past the whole match keeps the count non-overlapping, so "aaaa" holds
  // "aa" twice, not three times.
  for (size_t pos = s.find(needle); pos != std::string_view::npos;
       pos = s.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

std::vector<std::string_view> wordsIn(std::string_view text,
                                      std::span<const std::string_view> words) {
  // Only the text is lower-cased, so the listed words are compared exactly as written.
  const std::string lower = text::ToLowerFull(text);
  std::vector<std::string_view> found;
  for (std::string_view word : words) {
    if (contains(lower, word)) found.push_back(word);
  }
  return found;
}

}  // namespace planwarden::linter

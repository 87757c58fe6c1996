/*
 * Computes byte-wise Levenshtein distance with a single row of costs, and uses it to choose a
 * case-insensitive "did you mean" suggestion from a list of known names.
 */
#include "text/distance.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace planwarden::text {

// row[j] holds the previous row's cost until it is overwritten; diag carries the old row[j-1]. For
// example, "ab" against "b" ends with row[1] = 1, which is one deletion.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string_view NearestName(std::string_view typed, std::span<const std::string_view> known) {
  const std::string lower = ToLower(typed);
  std::string_view best;
  // Starting at 3 means only distances of 0 to 2 can be chosen. Because the comparison is strict,
  // on a tie the earlier entry in known is kept.
  size_t best_distance = 3;
  for (std::string_view k : known) {
    const std::string candidate = ToLower(k);
    size_t d = EditDistance(lower, candidate);
    // A prefix match counts as distance 2. For example, "dep" against "deploy_all" scores 2
    // instead of 7, so an exact or one-edit match found later still wins.
    if (d > 2 && lower.size() >= 3 && candidate.starts_with(lower)) d = 2;
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace planwarden::text

#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace planwarden::text {

// Levenshtein distance counted in bytes.
size_t EditDistance(std::string_view a, std::string_view b);

// The name a user most likely meant by `typed`, for "did you mean": the
// nearest of `known` within two edits, or one that starts with what was
// typed (three bytes or more), ignoring case; empty when none is.
std::string_view NearestName(std::string_view typed, std::span<const std::string_view> known);

}  // namespace planwarden::text

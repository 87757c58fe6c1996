#pragma once

#include <cstddef>
#include <string_view>

namespace planwarden::text {

// Levenshtein distance counted in bytes.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace planwarden::text

// Reference copy (see tests/fuzz/reference/README.md): do not change.
// Joins texts into one string (g++ 12 warns wrongly on chains of operator+).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace planwarden::tmpl_ref {

inline std::string Cat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace planwarden::tmpl_ref

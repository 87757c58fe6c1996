// The two rules of object keys, for every builder of objects: keys are in
// byte-wise order (bytes compared as unsigned), and of equal keys the last
// one given wins.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace planwarden::value {

// Byte-wise order of two keys: negative, zero or positive. Most keys of an
// object differ in their first byte, which is compared before memcmp.
inline int CompareKeys(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  }
  return a.compare(b);
}

// Puts `entries` in key order, equal keys in the order given, then keeps the
// last of each run of equal keys, at the front. Returns how many are kept.
// `key(entry)` gives an entry's key. Most objects arrive sorted or nearly so
// and are small: those take no allocation.
template <class Entry, class KeyOf>
size_t KeepLastInKeyOrder(std::span<Entry> e, KeyOf key) {
  bool sorted = true, unique = true;
  for (size_t i = 1; i < e.size() && sorted; ++i) {
    const int c = CompareKeys(key(e[i - 1]), key(e[i]));
    sorted = c <= 0;
    unique = unique && c != 0;
  }
  if (sorted && unique) return e.size();
  if (!sorted) {
    auto less = [&](const Entry& a, const Entry& b) { return CompareKeys(key(a), key(b)) < 0; };
    if (e.size() <= 32) {  // insertion sort: stable, in place
      for (size_t i = 1; i < e.size(); ++i) {
        Entry x = e[i];
        size_t j = i;
        for (; j > 0 && less(x, e[j - 1]); --j) e[j] = e[j - 1];
        e[j] = x;
      }
    } else {
      std::stable_sort(e.begin(), e.end(), less);
    }
  }
  size_t out = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (i + 1 < e.size() && key(e[i + 1]) == key(e[i])) continue;
    e[out++] = e[i];
  }
  return out;
}

}  // namespace planwarden::value

#pragma once
#include "core/layer.h"

// The one order of record names: bytes as unsigned values, a prefix first. Inline, because the
// load compares every name with the one before it and the store's search compares many.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// -1, 0, 1. Neighbours in a sorted file share long beginnings, so eight bytes are compared at
// a time, without a call.
inline int compareNames(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool nameOrderLess(std::string_view a, std::string_view b) { return compareNames(a, b) < 0; }

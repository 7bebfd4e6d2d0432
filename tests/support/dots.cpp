/*
 * Builds runs of middle dots, two bytes each in UTF-8, one in code page 437.
 */
#include "dots.h"

std::string dots(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\u00b7";
  return out;
}

std::string dotBytes(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), '\xFA') : std::string(); }

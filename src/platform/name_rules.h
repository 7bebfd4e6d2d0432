#pragma once
// The rules of a program name that every layer reading one shares.
#include <cstddef>
#include <string_view>

// The disk takes a forward slash as a backslash, so everything that reads a path does too: a
// path typed the Linux way names what one typed the DOS way does.
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Where the last part of a name begins: just after its last separator, 0 when it has none.
inline std::size_t lastPartStart(std::string_view name) {
  std::size_t at = name.size();
  while (at > 0 && !isSeparator(name[at - 1])) --at;
  return at;
}

// "*" and "?" make a name a mask.
inline bool hasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

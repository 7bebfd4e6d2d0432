#pragma once
// The rules of a program name that every layer reading one shares.
#include <string_view>

// The disk takes a forward slash as a backslash, so everything that reads a path does too: a
// path typed the Linux way names what one typed the DOS way does.
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "*" and "?" make a name a mask.
inline bool hasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

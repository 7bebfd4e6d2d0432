#pragma once
#include "terminal/layer.h"

#include <cstdint>

// One key as the program sees it: a character code, or an extended key with its scan code.
// `none` is the empty reading (no key waiting).
struct Key {
  bool extended = false;
  bool none = false;
  std::uint8_t code = 0;  // the character, or the scan code of an extended key

  static Key character(std::uint8_t c) { return Key{false, false, c}; }
  static Key scan(std::uint8_t s) { return Key{true, false, s}; }
  static Key empty() { return Key{false, true, 0}; }
  bool operator==(const Key&) const = default;
};

namespace keys {
constexpr std::uint8_t ctrlC = 3;  // a plain byte in raw mode
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
// Scan codes of extended keys.
constexpr std::uint8_t altX = 45;
constexpr std::uint8_t f1 = 59;
constexpr std::uint8_t home = 71;
constexpr std::uint8_t up = 72;
constexpr std::uint8_t pageUp = 73;
constexpr std::uint8_t left = 75;
constexpr std::uint8_t right = 77;
constexpr std::uint8_t end = 79;
constexpr std::uint8_t down = 80;
constexpr std::uint8_t pageDown = 81;
constexpr std::uint8_t insert = 82;
constexpr std::uint8_t del = 83;
}  // namespace keys

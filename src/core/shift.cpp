#include "core/shift.h"

#include <cstring>

bool shiftable(std::string_view text, int amount) {
  for (char c : text) {
    int shifted = static_cast<unsigned char>(c) + amount;
    if (shifted < 0 || shifted > 255) return false;
  }
  return true;
}

ErrorCode shiftText(std::string& text, int amount) {
  if (!shiftable(text, amount)) return ErrorCode::unshiftableCharacter;
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) + amount);
  return ErrorCode::none;
}

// A code leaves 0..255 exactly when adding the amount wraps around in a byte.
bool shiftBytes(char* to, std::string_view from, int amount) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Masks = signed char __attribute__((vector_size(16)));
  const auto step = static_cast<unsigned char>(amount);
  const bool up = amount > 0;
  const auto* in = reinterpret_cast<const unsigned char*>(from.data());
  const std::size_t n = from.size();
  std::size_t i = 0;
  bool outside = false;
  if (n >= 16) {
    Masks wrapped = {};
    for (; i + 16 <= n; i += 16) {
      Bytes v;
      std::memcpy(&v, in + i, sizeof v);
      Bytes r = v + step;
      wrapped |= up ? (r < v) : (r > v);
      std::memcpy(to + i, &r, sizeof r);
    }
    for (int k = 0; k < 16; ++k) outside |= wrapped[k] != 0;
  }
  // The rest byte by byte, in bytes: wider arithmetic would make the compiler's vectors dear.
  for (; i < n; ++i) {
    unsigned char c = in[i];
    auto r = static_cast<unsigned char>(c + step);
    outside |= up ? r < c : r > c;
    to[i] = static_cast<char>(r);
  }
  return !outside;
}

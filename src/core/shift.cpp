#include "core/shift.h"

#include <cstdint>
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

namespace {

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes8 = unsigned char __attribute__((vector_size(8)));
using Bytes4 = unsigned char __attribute__((vector_size(4)));

// A code leaves 0..255 exactly when adding the amount wraps around in a byte.
template <typename Bytes>
Bytes raised(const unsigned char* in, unsigned char step, bool up, Bytes& wrapped) {
  Bytes v;
  std::memcpy(&v, in, sizeof v);
  const Bytes r = v + step;
  wrapped |= reinterpret_cast<Bytes>(up ? (r < v) : (r > v));
  return r;
}

template <typename Bytes>
bool any(const Bytes& wrapped) {
  unsigned char lanes[sizeof(Bytes)];
  std::memcpy(lanes, &wrapped, sizeof lanes);
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < sizeof lanes; k += 4) {
    std::uint32_t word;
    std::memcpy(&word, lanes + k, sizeof word);
    seen |= word;
  }
  return seen != 0;
}

// The first and the last sizeof(Bytes) bytes of n, which may overlap: both are read before either
// is written, so that `to` may be the bytes read.
template <typename Bytes>
bool raiseBothEnds(char* to, const unsigned char* in, std::size_t n, unsigned char step, bool up) {
  Bytes wrapped = {};
  const Bytes first = raised(in, step, up, wrapped);
  const Bytes last = raised(in + n - sizeof(Bytes), step, up, wrapped);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + n - sizeof(Bytes), &last, sizeof last);
  return !any(wrapped);
}

}  // namespace

// Most texts are shorter than a step of sixteen: their rest goes in a step that overlaps what is
// done already, not byte by byte, which made a protected file's save twice one in the clear.
bool shiftBytes(char* to, std::string_view from, int amount) {
  const auto step = static_cast<unsigned char>(amount);
  const bool up = amount > 0;
  const auto* in = reinterpret_cast<const unsigned char*>(from.data());
  const std::size_t n = from.size();
  if (n >= 16) {
    Bytes16 wrapped = {};
    // The last step's bytes are read first: the steps before may write over them.
    const Bytes16 last = raised(in + n - 16, step, up, wrapped);
    for (std::size_t i = 0; i + 16 <= n; i += 16) {
      const Bytes16 r = raised(in + i, step, up, wrapped);
      std::memcpy(to + i, &r, sizeof r);
    }
    std::memcpy(to + n - 16, &last, sizeof last);
    return !any(wrapped);
  }
  if (n >= 8) return raiseBothEnds<Bytes8>(to, in, n, step, up);
  if (n >= 4) return raiseBothEnds<Bytes4>(to, in, n, step, up);
  bool outside = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    const auto r = static_cast<unsigned char>(c + step);
    outside |= up ? r < c : r > c;
    to[i] = static_cast<char>(r);
  }
  return !outside;
}

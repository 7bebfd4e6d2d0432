#pragma once
#include "core/layer.h"

// A database file cut into pieces of equal size that are worked on side by side, one per
// processor: the reader counts the line ends in them and looks for codes that cannot be shifted,
// and the load reads the records in the same pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Every line of the file ends in these.
inline constexpr std::string_view lineEnd = "\r\n";

// How many pieces a stretch of `size` bytes is worth cutting into.
unsigned piecesFor(std::size_t size);

// The bytes from `from` on cut into pieces [cut[i], cut[i + 1]), and the line ends whose LF lies
// in each, counted side by side.
struct Pieces {
  std::vector<std::size_t> cut;
  std::vector<std::int64_t> lineEnds;
};

Pieces countInPieces(std::string_view bytes, std::size_t from, unsigned pieces);

#include "core/file_pieces.h"

#include <algorithm>

#include "core/line_splitter.h"
#include "platform/processors.h"

namespace {

// The helpers are kept at hand, so that working side by side pays from a few pieces of 64 KB on.
constexpr std::size_t bytesPerPiece = std::size_t{64} << 10;

}  // namespace

unsigned piecesFor(std::size_t size) {
  return std::max<unsigned>(1, std::min<unsigned>({usableProcessors(), 8u, static_cast<unsigned>(size / bytesPerPiece)}));
}

Pieces countInPieces(std::string_view bytes, std::size_t from, unsigned pieces) {
  Pieces p;
  p.cut.resize(pieces + 1);
  for (unsigned i = 0; i <= pieces; ++i) p.cut[i] = from + (bytes.size() - from) * i / pieces;
  p.lineEnds.resize(pieces);
  // A CR before a cut belongs to the piece before, an LF right after it to this one.
  auto count = [&](unsigned i) {
    p.lineEnds[i] = countLineEnds(bytes.substr(0, p.cut[i + 1]), i == 0 ? p.cut[0] : p.cut[i] - 1);
  };
  runInParts(pieces, count);
  return p;
}

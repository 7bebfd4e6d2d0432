#pragma once
#include "core/layer.h"

// The line ends of the database file: a line ends at CR LF, and nowhere else (a lone CR or LF is
// part of the text). The one place that finds them, for the few lines before the records, for
// counting a file's lines and for cutting the records.
//
// Which way the bytes are looked at: SSE2 where the machine has it, else eight bytes in a plain
// word where the byte order lets the bits stand in order, else byte by byte. A build can force
// the plainer ways (KARVENTO_LINE_SPLITTER_WORDS, KARVENTO_LINE_SPLITTER_BYTES), so that the
// branches of other machines are tested on this one too.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__) && !defined(KARVENTO_LINE_SPLITTER_WORDS) && !defined(KARVENTO_LINE_SPLITTER_BYTES)
#define KARVENTO_LINE_SPLITTER_SSE2
#include <emmintrin.h>
#endif

#if defined(KARVENTO_LINE_SPLITTER_SSE2)
inline constexpr std::string_view lineSplitterBranch = "sse2";
#elif !defined(KARVENTO_LINE_SPLITTER_BYTES)
inline constexpr std::string_view lineSplitterBranch =
    std::endian::native == std::endian::little ? "words" : "bytes";
#else
inline constexpr std::string_view lineSplitterBranch = "bytes";
#endif

// The line ends from some position on, found 64 bytes at a time as a bit mask: taking the next
// one is then a bit scan, not a search with a mispredicted end per line. Inline, because the
// load takes one for every line and keeps the splitter in registers.
struct LineSplitter {
  std::string_view bytes;
  std::size_t chunk = 0;    // start of the 64 bytes the mask covers
  std::uint64_t mask = 0;   // bit i: the LF at chunk + i ends a line
  std::uint64_t carry = 0;  // 0x80: a CR in the last byte before chunk
};

namespace lineSplitting {

using Word = std::uint64_t;
constexpr Word lowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr Word repeated(unsigned char c) { return 0x0101010101010101ull * c; }

// The high bit of each byte of w that equals c, and no other bit.
inline Word bytesEqual(Word w, unsigned char c) {
  Word x = w ^ repeated(c);
  return ~(((x & lowBits) + lowBits) | x | lowBits);
}

inline Word loadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The mask of the 64 bytes at lines.chunk (fewer at the end of the file).
inline void maskChunk(LineSplitter& lines) {
  const char* p = lines.bytes.data() + lines.chunk;
  const std::size_t left = lines.bytes.size() - lines.chunk;
  Word mask = 0;
#if defined(KARVENTO_LINE_SPLITTER_SSE2)
  if (left >= 64) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
      __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      auto isLf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, lf)));
      auto isCr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, cr)));
      mask |= static_cast<Word>(isLf & ((isCr << 1) | static_cast<unsigned>(lines.carry != 0))) << (16 * k);
      lines.carry = (isCr & 0x8000) != 0 ? 0x80 : 0;
    }
    lines.mask = mask;
    return;
  }
#endif
  if (lineSplitterBranch == "words" && left >= 64) {
    for (int k = 0; k < 8; ++k) {
      Word w = loadWord(p + 8 * k);
      Word cr = bytesEqual(w, '\r');
      Word pairs = bytesEqual(w, '\n') & ((cr << 8) | lines.carry);
      lines.carry = cr >> 56;
      // One bit per byte flag, gathered in the top byte (no two products meet, so no carries).
      mask |= ((pairs * 0x0002040810204081ull) >> 56) << (8 * k);
    }
  } else {
    bool crBefore = lines.carry != 0;
    const std::size_t n = std::min<std::size_t>(left, 64);
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] == '\n' && crBefore) mask |= Word{1} << i;
      crBefore = p[i] == '\r';
    }
    lines.carry = crBefore ? 0x80 : 0;
  }
  lines.mask = mask;
}

}  // namespace lineSplitting

// A CR before `from` belongs to a line already read: an LF at `from` ends nothing.
inline LineSplitter splitLinesFrom(std::string_view bytes, std::size_t from) {
  LineSplitter lines;
  lines.bytes = bytes;
  lines.chunk = std::min(from, bytes.size());
  if (lines.chunk < bytes.size()) lineSplitting::maskChunk(lines);
  return lines;
}

// Where the next CR LF starts, or npos.
inline std::size_t nextLineEnd(LineSplitter& lines) {
  while (lines.mask == 0) {
    if (lines.bytes.size() - lines.chunk <= 64) {
      lines.chunk = lines.bytes.size();
      return std::string_view::npos;
    }
    lines.chunk += 64;
    lineSplitting::maskChunk(lines);
  }
  const std::size_t lf = lines.chunk + static_cast<std::size_t>(std::countr_zero(lines.mask));
  lines.mask &= lines.mask - 1;
  return lf - 1;
}

// Where the first CR LF from `from` on starts, or npos.
std::size_t findLineEnd(std::string_view bytes, std::size_t from);
// The CR LF pairs from `from` on, without finding where they stand.
std::int64_t countLineEnds(std::string_view bytes, std::size_t from);

// The plain definition the fast splitter is held to: where each CR LF from `from` on starts.
std::vector<std::size_t> lineEndsPlain(std::string_view bytes, std::size_t from);

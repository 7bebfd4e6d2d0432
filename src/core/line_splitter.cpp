#include "core/line_splitter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(KARVENTO_LINE_SPLITTER_WORDS) && !defined(KARVENTO_LINE_SPLITTER_BYTES)
#define KARVENTO_LINE_SPLITTER_SSE2
#include <emmintrin.h>
#endif

namespace {

using Word = std::uint64_t;

#if defined(KARVENTO_LINE_SPLITTER_SSE2)
constexpr const char* branch = "sse2";
#elif !defined(KARVENTO_LINE_SPLITTER_BYTES)
// Eight bytes at a time in a plain word, where the byte order lets the bits stand in order.
constexpr const char* branch = std::endian::native == std::endian::little ? "words" : "bytes";
#else
constexpr const char* branch = "bytes";
#endif
constexpr bool useWords = branch[0] == 'w';

constexpr Word lowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr Word repeated(unsigned char c) { return 0x0101010101010101ull * c; }

// The high bit of each byte of w that equals c, and no other bit.
Word bytesEqual(Word w, unsigned char c) {
  Word x = w ^ repeated(c);
  return ~(((x & lowBits) + lowBits) | x | lowBits);
}

Word loadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The mask of the 64 bytes at lines.chunk (fewer at the end of the file).
void maskChunk(LineSplitter& lines) {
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
  if (useWords && left >= 64) {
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

}  // namespace

const char* const lineSplitterBranch = branch;

LineSplitter splitLinesFrom(std::string_view bytes, std::size_t from) {
  LineSplitter lines;
  lines.bytes = bytes;
  lines.chunk = std::min(from, bytes.size());
  if (lines.chunk < bytes.size()) maskChunk(lines);
  return lines;
}

std::size_t nextLineEnd(LineSplitter& lines) {
  while (lines.mask == 0) {
    if (lines.bytes.size() - lines.chunk <= 64) {
      lines.chunk = lines.bytes.size();
      return std::string_view::npos;
    }
    lines.chunk += 64;
    maskChunk(lines);
  }
  std::size_t lf = lines.chunk + static_cast<std::size_t>(std::countr_zero(lines.mask));
  lines.mask &= lines.mask - 1;
  return lf - 1;
}

std::size_t findLineEnd(std::string_view bytes, std::size_t from) {
  LineSplitter lines = splitLinesFrom(bytes, from);
  return nextLineEnd(lines);
}

// Sixteen bytes a step with a counter per byte lane (compiler vectors, plain code on machines
// without them): counting the lines of a file then costs a small part of reading it, less than
// gathering the masks would. A lane counts to 127 at most before it is emptied.
std::int64_t countLineEnds(std::string_view bytes, std::size_t from) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Masks = signed char __attribute__((vector_size(16)));  // what comparing Bytes gives
  const char* p = bytes.data() + std::min(from, bytes.size());
  const char* end = bytes.data() + bytes.size();
  std::int64_t count = 0;
  bool crBefore = false;  // a CR before `from` ends a line already read
  if (end - p > 16) {
    const Bytes cr = Bytes{} + static_cast<unsigned char>('\r');
    const Bytes lf = Bytes{} + static_cast<unsigned char>('\n');
    // An LF at q[i] ends a line when q[i - 1] is a CR; starting one byte in keeps that CR
    // inside the region.
    const char* q = p + 1;
    while (end - q >= 16) {
      Masks sums = {};
      for (int step = 0; step < 127 && end - q >= 16; ++step, q += 16) {
        Bytes now;
        Bytes before;
        std::memcpy(&now, q, sizeof now);
        std::memcpy(&before, q - 1, sizeof before);
        sums -= (now == lf) & (before == cr);
      }
      for (int i = 0; i < 16; ++i) count += sums[i];
    }
    crBefore = q[-1] == '\r';
    p = q;
  }
  for (; p < end; ++p) {
    if (*p == '\n' && crBefore) ++count;
    crBefore = *p == '\r';
  }
  return count;
}

std::vector<std::size_t> lineEndsPlain(std::string_view bytes, std::size_t from) {
  std::vector<std::size_t> ends;
  for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') ends.push_back(i);
  }
  return ends;
}

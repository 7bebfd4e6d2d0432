#include "core/line_splitter.h"

#include <algorithm>
#include <cstring>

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

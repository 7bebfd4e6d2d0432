#pragma once
// The line ends of the database file: a line ends at CR LF, and nowhere else (a lone CR or LF is
// part of the text). The one place that finds them, for the few lines before the records, for
// counting a file's lines and for cutting the records.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The line ends from some position on, found 64 bytes at a time as a bit mask: taking the next
// one is then a bit scan, not a search with a mispredicted end per line.
struct LineSplitter {
  std::string_view bytes;
  std::size_t chunk = 0;    // start of the 64 bytes the mask covers
  std::uint64_t mask = 0;   // bit i: the LF at chunk + i ends a line
  std::uint64_t carry = 0;  // 0x80: a CR in the last byte before chunk
};

// A CR before `from` belongs to a line already read: an LF at `from` ends nothing.
LineSplitter splitLinesFrom(std::string_view bytes, std::size_t from);
// Where the next CR LF starts, or npos.
std::size_t nextLineEnd(LineSplitter& lines);
// Where the first CR LF from `from` on starts, or npos.
std::size_t findLineEnd(std::string_view bytes, std::size_t from);
// The CR LF pairs from `from` on, without finding where they stand.
std::int64_t countLineEnds(std::string_view bytes, std::size_t from);

// The plain definition the fast splitter is held to: where each CR LF from `from` on starts.
std::vector<std::size_t> lineEndsPlain(std::string_view bytes, std::size_t from);

// Which way this build finds them: "sse2", "words" or "bytes". A build can force the plainer
// ways (KARVENTO_LINE_SPLITTER_WORDS, KARVENTO_LINE_SPLITTER_BYTES), so that the branches a
// machine without SSE2 or of the other byte order takes are tested here too.
extern const char* const lineSplitterBranch;

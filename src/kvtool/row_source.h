#pragma once
#include "kvtool/layer.h"

// The input of an import: bytes in memory, or a descriptor read as the rows are checked, turned
// into UTF-8 from another charset where one is named.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/charset.h"

// Where the rows come from: bytes in memory, or a descriptor read as the rows are checked, so
// that a refusal is told while the input still streams in.
struct RowSource {
  std::string bytes;
  int fd = -1;  // -1: bytes is all there is
  std::string error;  // why reading stopped early
  std::int64_t errorLine = 0;  // where, when a byte was no character of the charset
  CharsetDecoder decoder;      // what is read is turned into UTF-8 when it has a converter
};

// Reads the rest of a regular file at once, else a piece more; false at the end or on an error.
bool readMore(RowSource& source);
// From here on the source is read in charset: what it holds (after a byte-order mark of skip
// bytes) and what is read later. False when the C library has no converter or a byte is no
// character (source.error and errorLine say where).
bool startDecoding(RowSource& source, Charset charset, std::size_t skip);

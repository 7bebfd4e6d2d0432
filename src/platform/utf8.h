#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The one UTF-8 decoder of the program: keys, host names, the command line and pasted text all
// go through it, so that a byte sequence means the same everywhere. It is strict: over-long
// forms, surrogates and code points beyond U+10FFFF are no characters.

struct Utf8Step {
  enum class Kind { character, incomplete, invalid };
  Kind kind = Kind::invalid;
  char32_t codePoint = 0;  // for a character
  // Bytes taken: the character's length; for an invalid sequence its longest start that could
  // have begun a character (at least 1), so decoding resumes at the next byte that might;
  // for an incomplete one the bytes there are.
  std::size_t length = 0;
};

// The character at the front of bytes (not empty). Incomplete: a sound start that the bytes end
// inside of; a caller with more bytes to come waits for them, any other takes it as invalid.
Utf8Step decodeUtf8(std::string_view bytes);

void appendUtf8(std::string& out, char32_t codePoint);

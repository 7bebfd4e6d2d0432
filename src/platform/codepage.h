#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Texts inside the program are code page 437 bytes; the host speaks UTF-8.

// The Unicode code point of the glyph that code page 437 shows for a byte (0 shows as blank).
char32_t cp437Glyph(std::uint8_t byte);

// The code page 437 byte for a code point, or -1 when the code page lacks it.
int cp437FromCodePoint(char32_t cp);

// UTF-8 to code page 437; characters the code page lacks are dropped.
std::string cp437(std::string_view utf8);

// Code page 437 to UTF-8, every byte as its glyph (control bytes too).
std::string utf8FromCp437(std::string_view text);

// Code page 437 to UTF-8 for host file names: bytes below 32 map to themselves.
std::string hostName(std::string_view text);

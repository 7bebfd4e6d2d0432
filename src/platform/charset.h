#pragma once
// Text in the charsets that spreadsheets and older programs write, to and from UTF-8, through
// the C library's iconv. A file that names none is taken as UTF-8; a byte-order mark names
// UTF-8 or UTF-16 whatever else is said.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum class Charset { utf8, windows1252, iso88591, iso885915, utf16le, utf16be };

// "windows-1252", "iso-8859-1", "iso-8859-15", "utf-8", "utf-16" (little-endian, as Windows
// writes it), case-blind, with the common aliases (cp1252, latin1, latin9, utf8, utf16le,
// utf16be); nullopt for any other.
std::optional<Charset> charsetNamed(std::string_view name);
// As a message shows it: "Windows-1252".
const char* charsetShown(Charset charset);

// The charset a byte-order mark at the start names, and the mark's length; nullopt without one.
struct ByteOrderMark {
  Charset charset;
  std::size_t length;
};
std::optional<ByteOrderMark> byteOrderMark(std::string_view start);

// A stream of bytes in a charset, turned into UTF-8 piece by piece: a character cut between two
// pieces waits for the next. It counts the lines it has given, so that a byte it cannot take is
// told with its line.
struct CharsetDecoder {
  Charset charset = Charset::utf8;
  std::shared_ptr<void> converter;  // the iconv descriptor
  std::string pending;              // the start of a character the last piece ended inside
  std::int64_t line = 1;            // of the output's end
};

// False when the C library has no converter for it.
bool openDecoder(Charset charset, CharsetDecoder& decoder);
// Appends the UTF-8 of bytes to out; `last` says no more will come. False with the reason
// ("byte 0x81 is no character in Windows-1252") at the first byte it cannot take: what came
// before it is in out, and `line` is the line it stands on.
bool decodeMore(CharsetDecoder& decoder, std::string_view bytes, bool last, std::string& out, std::string& error);

// UTF-8 text written in a charset. False when a character has no form in it; out is then
// unspecified.
struct CharsetEncoder {
  Charset charset = Charset::utf8;
  std::shared_ptr<void> converter;
};
bool openEncoder(Charset charset, CharsetEncoder& encoder);
bool encodeMore(CharsetEncoder& encoder, std::string_view utf8, std::string& out);
// Whether the charset has a form for the code point.
bool charsetHas(CharsetEncoder& encoder, char32_t codePoint);

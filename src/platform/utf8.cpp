/*
 * Decodes one UTF-8 character from the front of a text and encodes a code point at the end of a
 * string. The decoder fixes the length and the allowed second byte from the lead byte, then takes
 * in six bits per following byte, and stops at the first one that is absent or out of range.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace {

std::uint8_t at(std::string_view p, std::size_t i) { return static_cast<std::uint8_t>(p[i]); }

Utf8Step invalid(std::size_t length) { return Utf8Step{Utf8Step::Kind::invalid, 0, length}; }

}  // namespace

Utf8Step decodeUtf8(std::string_view bytes) {
  const std::uint8_t lead = at(bytes, 0);
  if (lead < 0x80) return Utf8Step{Utf8Step::Kind::character, lead, 1};
  // C0 and C1 only begin over-long forms, F5..FF nothing at all.
  if (lead < 0xC2 || lead > 0xF4) return invalid(1);
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The second byte's range rules out over-long forms, surrogates and what lies beyond
  // U+10FFFF before the rest is looked at.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    // Reached only when the bytes before were sound: E2 82 alone is incomplete with length 2, but
    // E0 80 is already invalid.
    if (i == bytes.size()) return Utf8Step{Utf8Step::Kind::incomplete, 0, i};
    const std::uint8_t b = at(bytes, i);
    // The offending byte is not counted: E2 82 41 gives length 2, and decoding resumes at 41.
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return invalid(i);
    // E2 82 AC grows from 2 over 82 to 20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return Utf8Step{Utf8Step::Kind::character, cp, length};
}

void appendUtf8(std::string& out, char32_t cp) {
  // The shortest form is chosen, as decodeUtf8 refuses longer ones: U+00E4 becomes C3 A4.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

#pragma once
#include "terminal/layer.h"

#include <array>
#include <cstdint>
#include <string_view>

// How the screen's code page 437 bytes reach a terminal whose character set the locale names
// (nl_langinfo(CODESET): "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968" in the C locale, ...), and
// how the bytes typed in that set become characters. Pure: the curses backend picks from
// these what its terminal has.
struct GlyphForms {
  bool utf8 = false;
  // The byte's glyph (in Unicode) where the set has it as one byte of its own; 0 where not.
  // In UTF-8 every glyph.
  std::array<char32_t, 256> own{};
  // For a glyph the set lacks: the letter that names the nearest glyph of the terminal's
  // alternate character set (terminfo acsc: 'q' a horizontal line, 'l' an upper left corner,
  // 'a' a shade, ...), a double line drawn as the single one; 0 where there is none.
  std::array<char, 256> alternate{};
  // And where that is missing too: a close ASCII form (ä a, ═ =, ░ #, ↑ ^), one column as
  // every form here.
  std::array<char, 256> plain{};
  // What bytes 128..255 typed in the set are in Unicode; 0 where a byte is no character of
  // it (and for every byte of a set that writes characters in several bytes: those are left
  // out).
  std::array<char32_t, 128> typed{};
};

// The forms for a character set by its name as iconv knows it; one iconv does not know gets
// those of plain ASCII.
GlyphForms glyphFormsFor(std::string_view codeset);

// Whether a character set name is UTF-8, as glibc and others spell it.
bool isUtf8Codeset(std::string_view codeset);

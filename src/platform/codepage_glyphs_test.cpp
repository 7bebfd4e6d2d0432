// The glyph of every byte, against the code page written out here: a table that only the
// program held could lose or swap an entry unseen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/codepage.h"

namespace {

// Row n holds the glyphs of bytes 16n .. 16n + 15. Byte 0 shows as a blank. Written as
// escapes where a look-alike exists: Ω U+03A9 (not the ohm sign), µ U+00B5 (not the Greek
// letter), ∙ U+2219, · U+00B7, and the no-break space U+00A0 of byte 255.
constexpr const char32_t* kCodePage[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    U" !\"#$%&'()*+,-./",
    U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO",
    U"PQRSTUVWXYZ[\\]^_",
    U"`abcdefghijklmno",
    U"pqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅ",
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    U"áíóúñÑªº¿⌐¬½¼¡«»",
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    U"αßΓπΣσ\u00B5τΦΘ\u03A9δ∞φε∩",
    U"≡±≥≤⌠⌡÷≈°\u2219\u00B7√ⁿ²■\u00A0",
};

TEST(CodePage, EveryByteHasItsGlyph) {
  for (int row = 0; row < 16; ++row) {
    ASSERT_EQ(std::u32string(kCodePage[row]).size(), 16u) << "row " << row << " of the table";
    for (int column = 0; column < 16; ++column) {
      const int byte = 16 * row + column;
      EXPECT_EQ(static_cast<std::uint32_t>(cp437Glyph(static_cast<std::uint8_t>(byte))),
                static_cast<std::uint32_t>(kCodePage[row][column]))
          << "byte " << byte;
    }
  }
}

}  // namespace

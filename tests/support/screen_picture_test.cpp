/*
 * Places a few cells and a cursor on a Screen, then looks for the exact SVG pieces they should
 * give. Searching for pieces instead of comparing the whole document leaves the rest of the SVG
 * free to change.
 */
#include "screen_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

// A cell of the screen model, 1-based as the program places them.
void put(Screen& s, int row, int column, char ch, std::uint8_t fg, std::uint8_t bg = 0) {
  s.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = Cell{static_cast<std::uint8_t>(ch), fg, bg};
}

TEST(ScreenPicture, ColoursGlyphsAndCursorInTheirCells) {
  Screen s;
  put(s, 1, 3, 'A', 7);
  put(s, 1, 4, '<', 7);
  put(s, 1, 5, static_cast<char>(0x84), 7);  // ä
  put(s, 2, 1, 'x', 6, 4);                   // brown on red
  // This blank widens the red rectangle to two cells, 18 pixels, but adds nothing to the text,
  // which stays 9 wide.
  put(s, 2, 2, ' ', 7, 4);
  s.cursorVisible = true;
  s.row = 3;
  s.column = 10;
  const std::string svg = screenSvg(s, "a & b");
  // Positions follow from 9 x 18 cells: column 3 starts at 2 * 9 = 18, the baseline in row 2 is 18
  // + 14 = 32, and column 10 puts the cursor at 81.
  for (const std::string& piece : {
           std::string("<title>a &amp; b</title>"),
           std::string("<text x=\"18\" y=\"14\" textLength=\"27\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#aaaaaa\" "
                       "xml:space=\"preserve\">A&lt;ä</text>"),
           std::string("<rect x=\"0\" y=\"18\" width=\"18\" height=\"18\" fill=\"#aa0000\"/>"),
           std::string("<text x=\"0\" y=\"32\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#aa5500\""),
           std::string("<rect x=\"81\" y=\"51\" width=\"9\" height=\"2\" fill=\"#aaaaaa\"/>"),
       })
    EXPECT_NE(svg.find(piece), std::string::npos) << piece << "\n" << svg;
  // Blank stretches draw no text.
  EXPECT_EQ(svg.find("> </text>"), std::string::npos);
}

}  // namespace

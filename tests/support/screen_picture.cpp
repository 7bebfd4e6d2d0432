/*
 * Draws a Screen as SVG text, working in pixels from fixed cell sizes. Each row is walked twice,
 * first for runs of one background, then for runs of one foreground, and the cursor is added after
 * all rows. SVG paints later elements over earlier ones, so this order puts glyphs over their
 * backgrounds and the cursor over both. Cell text goes from code page 437 to UTF-8 and is then
 * escaped for XML.
 */
#include "screen_picture.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/codepage.h"

namespace {

constexpr int cellWidth = 9;
constexpr int cellHeight = 18;
// The text's baseline within its cell.
constexpr int baseline = 14;

// The sixteen colours of the PC's text screen.
constexpr std::array<std::string_view, 16> palette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// Quotes stay as they are because the result is used only as element content, never inside an
// attribute. UTF-8 passes through, since no byte of a multi-byte character equals one of the three
// ASCII characters replaced here.
std::string escapedXml(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string number(int n) { return std::to_string(n); }

}  // namespace

std::string screenSvg(const Screen& screen, const std::string& title) {
  const int width = screenColumns * cellWidth;
  const int height = screenRows * cellHeight;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                    number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
                    "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"15\">\n";
  svg += "<title>" + escapedXml(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(palette[0]) + "\"/>\n";
  for (int r = 0; r < screenRows; ++r) {
    const auto& row = screen.cells[static_cast<std::size_t>(r)];
    const int y = r * cellHeight;
    // The loop has no step of its own: c jumps to end, the first column of another background, so
    // every column falls in exactly one run.
    for (int c = 0; c < screenColumns;) {
      int end = c + 1;
      while (end < screenColumns && row[static_cast<std::size_t>(end)].bg == row[static_cast<std::size_t>(c)].bg) ++end;
      const std::uint8_t bg = row[static_cast<std::size_t>(c)].bg;
      // Background 0 needs no rectangle, as the full-size one drawn first already has that colour.
      // The mask below keeps the palette index within 0 to 7.
      if (bg != 0) {
        svg += "<rect x=\"" + number(c * cellWidth) + "\" y=\"" + number(y) + "\" width=\"" +
               number((end - c) * cellWidth) + "\" height=\"" + number(cellHeight) + "\" fill=\"" +
               std::string(palette[bg & 7]) + "\"/>\n";
      }
      c = end;
    }
    // Text in stretches of one colour, blanks at either end left out; textLength holds every
    // glyph to its cell whatever the font's own width.
    for (int c = 0; c < screenColumns;) {
      const std::uint8_t fg = row[static_cast<std::size_t>(c)].fg;
      int end = c + 1;
      while (end < screenColumns && row[static_cast<std::size_t>(end)].fg == fg) ++end;
      int first = c, last = end;
      while (first < last && row[static_cast<std::size_t>(first)].ch == ' ') ++first;
      while (last > first && row[static_cast<std::size_t>(last - 1)].ch == ' ') --last;
      // A run of blanks only leaves first equal to last and draws nothing. Width is counted in
      // cells before the conversion to UTF-8, where one glyph may take several bytes: three cells
      // give a textLength of 27.
      if (first < last) {
        std::string bytes;
        for (int i = first; i < last; ++i) bytes += static_cast<char>(row[static_cast<std::size_t>(i)].ch);
        svg += "<text x=\"" + number(first * cellWidth) + "\" y=\"" + number(y + baseline) + "\" textLength=\"" +
               number((last - first) * cellWidth) + "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" +
               std::string(palette[fg & 15]) + "\" xml:space=\"preserve\">" + escapedXml(utf8FromCp437(bytes)) +
               "</text>\n";
      }
      c = end;
    }
  }
  // The cursor position is 1-based while the cells are 0-based; a position off the screen draws no
  // cursor.
  if (screen.cursorVisible && screen.row >= 1 && screen.row <= screenRows && screen.column >= 1 &&
      screen.column <= screenColumns) {
    const bool block = screen.cursorShape == CursorShape::block;
    // A line cursor is 2 pixels high and starts 3 above the cell's lower edge: in row 3 that is 2
    // * 18 + 15 = 51.
    const int top = (screen.row - 1) * cellHeight + (block ? 0 : cellHeight - 3);
    svg += "<rect x=\"" + number((screen.column - 1) * cellWidth) + "\" y=\"" + number(top) + "\" width=\"" +
           number(cellWidth) + "\" height=\"" + number(block ? cellHeight : 2) + "\" fill=\"" +
           std::string(palette[7]) + "\"/>\n";
  }
  return svg + "</svg>\n";
}

/*
 * Keeps the text screen in memory as cells and passes keys and beeps on to the functions set in
 * the console. All text, numbers and blanks go through writeText, which uses the current cursor
 * and colours, so both must be set before writing.
 */
#include "terminal/console.h"

#include <algorithm>

void clearScreen(Console& c) {
  // Blanks take the colours now in force, so a background set beforehand fills the screen.
  for (auto& row : c.screen.cells) row.fill(Cell{' ', c.foreground, c.background});
  c.screen.row = 1;
  c.screen.column = 1;
}

void setCursor(Console& c, int row, int column) {
  c.screen.row = std::clamp(row, 1, screenRows);
  // Column 81 is allowed: it is where the cursor stands after a full row.
  c.screen.column = std::clamp(column, 1, screenColumns + 1);
}

void setColumn(Console& c, int column) { setCursor(c, c.screen.row, column); }

void setForeground(Console& c, int colour) { c.foreground = static_cast<std::uint8_t>(colour & 15); }

// Backgrounds have three bits, so 8 becomes 0, unlike in the foreground.
void setBackground(Console& c, int colour) { c.background = static_cast<std::uint8_t>(colour & 7); }

void writeText(Console& c, std::string_view text) {
  auto& row = c.screen.cells[static_cast<std::size_t>(c.screen.row - 1)];
  for (char ch : text) {
    if (c.screen.column <= screenColumns) {
      row[static_cast<std::size_t>(c.screen.column - 1)] =
          Cell{static_cast<std::uint8_t>(ch), c.foreground, c.background};
    }
    // The cursor stops at 81, where further characters are dropped.
    if (c.screen.column <= screenColumns) ++c.screen.column;
  }
}

void writeNumber(Console& c, std::int64_t value) {
  writeText(c, " " + std::to_string(value) + " ");
}

void endLine(Console& c) {
  // On the last row the cursor only returns to column 1; nothing scrolls.
  if (c.screen.row < screenRows) ++c.screen.row;
  c.screen.column = 1;
}

void tabTo(Console& c, int column) {
  // A column already passed is sought on the next line: from 30 to 20 means a new line and 19
  // blanks. The blanks overwrite what stood there.
  if (c.screen.column > column) endLine(c);
  if (c.screen.column < column) writeBlanks(c, column - c.screen.column);
}

void writeBlanks(Console& c, int count) {
  if (count > 0) writeText(c, std::string(static_cast<std::size_t>(count), ' '));
}

Key readKey(Console& c) {
  if (!c.nextKey) throw KeysExhausted{};
  return c.nextKey();
}

void setCursorVisible(Console& c, bool on) { c.screen.cursorVisible = on; }

void setCursorShape(Console& c, int firstLine, int /*lastLine*/) {
  // Only the first scan line decides: a cursor starting at the top is a block.
  c.screen.cursorShape = firstLine <= 0 ? CursorShape::block : CursorShape::underline;
}

void beep(Console& c, int hz, int ticks) {
  // Counted even when no sound function is set.
  ++c.beeps;
  if (c.beepSink) c.beepSink(hz, ticks);
}

std::string screenRow(const Screen& s, int row) {
  std::string out;
  for (const auto& cell : s.cells[static_cast<std::size_t>(row - 1)]) out += static_cast<char>(cell.ch);
  return out;
}

const Cell& cellAt(const Screen& s, int row, int column) {
  return s.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

void useScriptedKeys(Console& c, std::function<bool(Key&)> source) {
  c.nextKey = [source = std::move(source)]() {
    Key k;
    if (!source(k)) throw KeysExhausted{};
    return k;
  };
}

/*
 * Draws what the operations' screens share, and turns keys into a choice, a way back to the main
 * menu or the program's end.
 */
#include "ui/frame.h"

#include <cstdint>

#include "platform/codepage.h"
#include "ui/app.h"
#include "ui/words.h"

int readChoice(Console& con, Shell& shell, char low, char high, const KeyWatch& watch) {
  for (;;) {
    const bool altXEnds = shell.mode == RunMode::menu;
    con.altXEnds = altXEnds;
    Key key = readKey(con);
    // Cleared before anything below can return or throw.
    con.altXEnds = false;
    if (key.extended && key.code == keys::altX && altXEnds) {
      clearScreen(con);
      throw EndProgram{};
    }
    if (!key.extended && !key.none && key.code == keys::escape && shell.mode != RunMode::menu) escapeToMainMenu(shell);
    // Keys that leave have thrown by now, so the watch sees only the others.
    if (watch) watch(key);
    if (key.none || key.extended) continue;
    if (key.code >= static_cast<unsigned char>(low) && key.code <= static_cast<unsigned char>(high)) {
      return static_cast<int>(key.code) - '0';
    }
  }
}

void writeTitle(Console& con, int column, std::string_view title) {
  setCursor(con, 1, 1);
  tabTo(con, column);
  writeText(con, title);
  endLine(con);
}

void showFrame(Console& con) {
  setCursor(con, 3, 31);
  writeText(con, cp437("Zum Hauptmenü <ESC>"));
  endLine(con);
}

void clearWorkArea(Console& con) {
  for (int row = 3; row <= 25; ++row) {
    setCursor(con, row, 2);
    writeBlanks(con, 77);
  }
}

void writeAt(Console& con, int row, int column, std::string_view text) {
  setCursor(con, row, column);
  writeText(con, text);
}

// Signed, so that an over-long text cannot wrap round. 19 characters give (82 - 19) / 2 = 31, the
// column in showFrame.
int centredColumn(std::size_t length) { return static_cast<int>((82 - static_cast<std::int64_t>(length)) / 2); }

std::string_view dotsAfter(std::size_t textLength, std::size_t width) {
  if (textLength >= width) return {};
  // fillDots must be at least as long as the gap; otherwise the start wraps round and substr
  // throws.
  return fillDots.substr(fillDots.size() - (width - textLength));
}

#pragma once
#include "terminal/layer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/keys.h"

constexpr int screenRows = 25;
constexpr int screenColumns = 80;

// The PC colours the screens use. Dark grey is what a choice not available is drawn in.
namespace colours {
constexpr int black = 0;
constexpr int red = 4;
constexpr int brown = 6;
constexpr int lightGrey = 7;
constexpr int darkGrey = 8;
}  // namespace colours

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { underline, block };

// The 80 x 25 text screen: the one truth that the terminal shows and tests read.
struct Screen {
  std::array<std::array<Cell, screenColumns>, screenRows> cells{};
  int row = 1;     // cursor, 1-based
  int column = 1;  // may stand at 81 after text that filled a row
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::underline;
};

// Raised by a key source that has no more keys (a test script that ran out).
struct KeysExhausted {};

struct Console {
  Screen screen;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  // Waits for the next key. The terminal backend draws the screen before it waits.
  std::function<Key()> nextKey;
  // Set while the one wait that Alt-X ends (the main menu) reads a key: a notice that hides
  // the screen still lets Alt-X through to it.
  bool altXEnds = false;
  // Sounds the speaker; tests count calls.
  std::function<void(int hz, int ticks)> beepSink;
  int beeps = 0;
};

void clearScreen(Console& c);
void setCursor(Console& c, int row, int column);
void setColumn(Console& c, int column);  // keeps the row
void setForeground(Console& c, int colour);
void setBackground(Console& c, int colour);
// Code page 437 bytes at the cursor; what passes column 80 is cut off, nothing wraps.
void writeText(Console& c, std::string_view text);
void writeNumber(Console& c, std::int64_t value);  // " 5 "
void endLine(Console& c);
void tabTo(Console& c, int column);
void writeBlanks(Console& c, int count);
Key readKey(Console& c);
void setCursorVisible(Console& c, bool on);
void setCursorShape(Console& c, int firstLine, int lastLine);
void beep(Console& c, int hz, int ticks);

// Test helpers: a row as its bytes (80 characters), and the cell at (row, column).
std::string screenRow(const Screen& s, int row);
const Cell& cellAt(const Screen& s, int row, int column);

// Keys for tests: each key once, then KeysExhausted.
void useScriptedKeys(Console& c, std::function<bool(Key&)> source);

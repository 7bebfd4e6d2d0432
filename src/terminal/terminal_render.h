#pragma once
#include <string>
#include <vector>

// The parts of drawing on a terminal that need no terminal.

// A colour as curses numbers it (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white, 8..15 their bright versions), with bold standing in for brightness where
// the terminal has fewer than 16 colours.
struct TerminalColour {
  int colour = 7;
  bool bold = false;
};

// A PC foreground 0..15 on a terminal with `colours` colours (0 when it has none).
TerminalColour terminalForeground(int pcColour, int colours);

// A PC background 0..7.
int terminalBackground(int pcColour);

bool screenFits(int rows, int columns);

// The notice shown in place of the screen when the terminal is too small, in lines of at
// most `columns` characters, no more than `rows` of them.
std::vector<std::string> tooSmallNotice(int rows, int columns);

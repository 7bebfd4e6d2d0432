#pragma once
#include "terminal/layer.h"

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

// A cell's colours on a terminal without any, as attributes that keep what the colours say:
// dark grey (a choice not available) dim where the terminal can dim, and otherwise the
// ordinary light grey bold and dark grey plain; red, brown and every other colour (the
// notices) bold and underlined; a background other than black (the chosen print layout)
// reversed.
struct MonochromeLook {
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool reverse = false;
  bool operator==(const MonochromeLook&) const = default;
};
MonochromeLook monochromeLook(int pcForeground, int pcBackground, bool canDim);

bool screenFits(int rows, int columns);

// The notice shown in place of the screen when the terminal is too small, in lines of at
// most `columns` characters, no more than `rows` of them. Its last line names the way out:
// Alt-X where the main menu waits behind it, Ctrl-C elsewhere.
std::vector<std::string> tooSmallNotice(int rows, int columns, bool altXEnds);

// What asks a terminal of `rows` x `columns` to grow to the screen's size (xterm's window
// operation, which keeps a dimension that is large enough already); empty when it fits or
// the terminal, by its `name` (TERM) or because it runs inside a multiplexer, would not grow.
std::string windowSizeRequest(int rows, int columns, const char* name, bool multiplexed);

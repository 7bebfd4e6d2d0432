#include "terminal/terminal_render.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "terminal/console.h"

namespace {

// The PC palette orders its bits blue, green, red; curses orders them red, green, blue.
constexpr int pcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Greedy word wrap; a word longer than a line is cut.
void wrapInto(std::vector<std::string>& lines, const std::string& text, std::size_t width) {
  std::istringstream words(text);
  std::string word;
  std::string line;
  while (words >> word) {
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(line);
      line = "";
      lines.push_back(word.substr(0, width));
      word = word.substr(width);
    }
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= width) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
}

}  // namespace

TerminalColour terminalForeground(int pcColour, int colours) {
  int base = pcToAnsi[pcColour & 7];
  bool bright = (pcColour & 8) != 0;
  if (bright && colours >= 16) return {base + 8, false};
  return {base, bright};
}

int terminalBackground(int pcColour) { return pcToAnsi[pcColour & 7]; }

MonochromeLook monochromeLook(int pcForeground, int pcBackground, bool canDim) {
  MonochromeLook look;
  look.reverse = (pcBackground & 7) != colours::black;
  if (pcForeground == colours::darkGrey) {
    look.dim = canDim;
  } else if (pcForeground == colours::lightGrey) {
    look.bold = !canDim;  // without dim, the available choices stand out instead
  } else {
    look.bold = true;
    look.underline = true;
  }
  return look;
}

bool screenFits(int rows, int columns) { return rows >= screenRows && columns >= screenColumns; }

std::vector<std::string> tooSmallNotice(int rows, int columns, bool altXEnds) {
  std::vector<std::string> lines;
  if (rows < 1 || columns < 1) return lines;
  auto width = static_cast<std::size_t>(columns);
  wrapInto(lines, "KARVENTO braucht ein Fenster von mindestens 80 x 25 Zeichen.", width);
  wrapInto(lines, "Jetzt: " + std::to_string(columns) + " x " + std::to_string(rows) + ".", width);
  wrapInto(lines, altXEnds ? "Programmende <Alt-X>" : "Programmende <Strg-C>", width);
  if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
  return lines;
}

std::string windowSizeRequest(int rows, int columns, const char* name, bool multiplexed) {
  if (screenFits(rows, columns) || rows < 1 || columns < 1 || multiplexed || name == nullptr) return {};
  // Terminals that answer to xterm's name take its window operations or ignore them; a
  // multiplexer has no window of its own to grow.
  if (std::string_view(name).substr(0, 5) != "xterm") return {};
  return "\033[8;" + std::to_string(std::max(rows, screenRows)) + ";" + std::to_string(std::max(columns, screenColumns)) + "t";
}

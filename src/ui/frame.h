#pragma once
#include "ui/layer.h"

#include <cstddef>
#include <functional>
#include <string_view>

struct Console;
struct Key;
struct Shell;

// What a choice screen does with the keys besides its digits: called with every key it reads.
using KeyWatch = std::function<void(const Key& key)>;

// Waits for one digit key of low..high and gives its value; ESC and Alt-X as the run's mode
// decides. Every key it reads goes to the watch first, when there is one.
int readChoice(Console& con, Shell& shell, char low, char high, const KeyWatch& watch = {});
// The title of an operation on row 1 of the cleared screen, from a column.
void writeTitle(Console& con, int column, std::string_view title);
// "Zum Hauptmenü <ESC>" on row 3, the line every operation's screen shows.
void showFrame(Console& con);
// Blanks rows 3 to 25 between columns 2 and 78; the title on row 1 stays.
void clearWorkArea(Console& con);
// Writes a text at a position (row, column).
void writeAt(Console& con, int row, int column, std::string_view text);
// The column from which a text of length characters stands centred on the screen.
int centredColumn(std::size_t length);
// The tail of fillDots that fills a text to a width (nothing when it is already as wide).
std::string_view dotsAfter(std::size_t textLength, std::size_t width);

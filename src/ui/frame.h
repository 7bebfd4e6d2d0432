#pragma once
#include <string_view>

struct App;

// Waits for one key of choiceLow..choiceHigh; ESC and Alt-X as the shell decides.
void readChoice(App& app);
// The title of an operation on row 1 of the cleared screen, from a column.
void writeTitle(App& app, int column, std::string_view title);
void showFrame(App& app);
void clearWorkArea(App& app);
// Writes a text at a position (row, column).
void writeAt(App& app, int row, int column, std::string_view text);
// The tail of fillDots that fills a text to a width (nothing when it is already as wide).
std::string_view dotsAfter(const App& app, std::size_t textLength, std::size_t width);

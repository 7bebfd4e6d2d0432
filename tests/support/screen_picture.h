#pragma once
// The screen model as a picture: an SVG of its 80 x 25 cells in the PC palette, for the
// documents, drawn from what the program put on the screen rather than a screenshot.
#include <string>

#include "terminal/console.h"

// The screen as an SVG document: a rectangle for each stretch of one background colour, a text
// for each stretch of one foreground colour, every glyph in its cell; the cursor where visible.
std::string screenSvg(const Screen& screen, const std::string& title);

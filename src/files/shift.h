#pragma once
#include <string>

#include "platform/errors.h"

// Adds an amount to every character code; 5 when a code would leave 0..255 (the text is then
// left as it was).
ErrorCode shiftText(std::string& text, int amount);

#pragma once
#include "core/layer.h"

#include <string>
#include <string_view>

#include "platform/errors.h"

// Whether every code of text stays in 0..255 when raised by amount.
bool shiftable(std::string_view text, int amount);

// Adds an amount to every character code; unshiftableCharacter when a code would leave 0..255
// (the text is then left as it was).
ErrorCode shiftText(std::string& text, int amount);

// Writes `from` to `to` (which may be `from` itself) with every code raised by amount, sixteen
// bytes a step; false when a code would leave 0..255 (`to` then holds wrapped codes).
bool shiftBytes(char* to, std::string_view from, int amount);

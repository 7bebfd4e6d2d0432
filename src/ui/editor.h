#pragma once
#include "ui/layer.h"

#include <string>

struct Console;
struct Shell;

// Edits one line of text in a field that the caller has drawn. Returns on Enter; ESC leaves
// the whole operation for the main menu, as the shell's mode says.
std::string editField(Console& con, Shell& shell, int row, int column, int maxLength, std::string text, bool masked);

// The question for the password of a protected file, on row 13 of the work area: "Passwort: "
// and a masked field of 19 characters. Returns what was typed; ESC as in editField.
std::string enterPassword(Console& con, Shell& shell);

#pragma once
#include <string>

struct App;

// Edits one line of text in a field that the caller has drawn. Returns on Enter; ESC leaves
// the whole operation for the main menu.
std::string editField(App& app, int row, int column, int maxLength, std::string text, bool masked);

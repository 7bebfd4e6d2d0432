#pragma once
// The fill of a field: middle dots, code page 437 byte 250.
#include <string>

// n middle dots as UTF-8, as the screen model and the terminal show them (none for n <= 0).
std::string dots(int n);
// n middle dots as code page 437 bytes, as the program's texts and the printer hold them.
std::string dotBytes(int n);

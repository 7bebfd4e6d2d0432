#pragma once
// What either program writes to stderr. A message carries texts from outside (settings, names,
// arguments, bytes of a file), and a terminal acts on control characters: one in a message
// could set its title or hide the rest of the line. So every message goes out through here.
#include <string>
#include <string_view>

// utf8 with every control character (C0, DEL, C1), bidirectional override or isolate and
// every byte that is no UTF-8 in a visible form: \t, \n, \r, \e, \xNN for a byte, \u{NNNN}
// for a code point. Everything else, the backslash of a path included, stays as it is.
std::string visibleText(std::string_view utf8);

// One line to stderr: the formatted text, made visible, and a line end.
void writeMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The formatted text alone, for a message that is said later or as a part of another: a whole
// sentence of the catalog with its names and numbers in their places.
std::string messageText(const char* format, ...) __attribute__((format(printf, 1, 2)));

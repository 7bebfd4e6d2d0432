#pragma once
// Command lines for sh, as the terminal tests and the kvtool tests run them.
#include <string>

// The text as one word for sh: in single quotes, a quote inside it included.
std::string shellQuote(const std::string& text);
// Runs a command line and returns what it printed on standard output.
std::string runCommand(const std::string& command);
// Whether the program can be found on the PATH, as a test that needs it asks before it skips.
bool onPath(const std::string& program);

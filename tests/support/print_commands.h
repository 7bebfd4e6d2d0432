#pragma once
// Print commands for the tests of a printer that is a shell command.
#include <filesystem>
#include <string>

// A "|command" printer whose first run does `first` and every later run `then`; the runs are
// counted in the file `runs`.
std::string commandFailingFirst(const std::filesystem::path& runs, const std::string& first, const std::string& then);

#pragma once
// Whole files as bytes, for a test that puts a file in place or reads what the program wrote.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Writes the file anew, making its directory when missing; throws when it cannot.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes, "" when there is none.
std::string readFile(const std::filesystem::path& path);
// r--r--r--, as a file the user protected.
void makeReadOnly(const std::filesystem::path& path);
// The permission bits of what the path names, 0 when there is nothing; of a link itself, not
// of what it leads to.
unsigned modeOf(const std::filesystem::path& path);
// The names in a directory, hidden ones too, sorted; none when there is no such directory.
std::vector<std::string> namesIn(const std::filesystem::path& dir);
// Of those, the hidden ones: what the program keeps beside a database (a journal, a save's
// temporary file).
std::vector<std::string> hiddenFiles(const std::filesystem::path& dir);

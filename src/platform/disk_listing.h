#pragma once
#include <string>
#include <string_view>
#include <vector>

struct DiskAndPrinter;

// A name the listing shows; foreign: a host name without a program name, shown with
// foreignMark (platform/codepage.h) and never reached by a name or mask.
struct ListedFile {
  std::string name;
  bool foreign = false;
};

// What the listing shows for a mask: matching regular, non-hidden files of the current
// directory, name order, case-blind; with `foreign` set for a foreign host name's entry.
std::string firstMatch(DiskAndPrinter& d, std::string_view mask, bool* foreign = nullptr);
std::string nextMatch(DiskAndPrinter& d, bool* foreign = nullptr);
// The names (with extension, no path) that a name or mask reaches, in name order: no foreign
// host name among them.
std::vector<std::string> matchingFiles(DiskAndPrinter& d, std::string_view name);

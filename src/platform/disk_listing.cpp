// The names the listing and the dialogs of the program see in a directory.
#include "platform/disk_listing.h"

#include <utility>

#include "platform/disk.h"
#include "platform/drive_names.h"

using namespace diskNames;

namespace {

// What the listing and the dialogs see: nothing where the name reaches nothing.
std::vector<Match> matchesOf(const DiskAndPrinter& d, std::string_view name, Foreign foreign) {
  Place p;
  std::vector<Match> found;
  if (name.empty() || reachedFiles(d, name, foreign, p, found) != ErrorCode::none) return {};
  return found;
}

}  // namespace

std::vector<std::string> matchingFiles(DiskAndPrinter& d, std::string_view name) {
  std::vector<std::string> names;
  for (Match& m : matchesOf(d, name, Foreign::left)) names.push_back(std::move(m.cp));
  return names;
}

std::string firstMatch(DiskAndPrinter& d, std::string_view mask, bool* foreign) {
  d.matches.clear();
  for (Match& m : matchesOf(d, mask, Foreign::shown)) d.matches.push_back({std::move(m.cp), m.foreign});
  d.nextMatchIndex = 0;
  return nextMatch(d, foreign);
}

std::string nextMatch(DiskAndPrinter& d, bool* foreign) {
  if (foreign != nullptr) *foreign = false;
  if (d.nextMatchIndex >= d.matches.size()) return {};
  const ListedFile& f = d.matches[d.nextMatchIndex++];
  if (foreign != nullptr) *foreign = f.foreign;
  return f.name;
}

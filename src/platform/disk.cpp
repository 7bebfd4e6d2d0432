// A run's drives set up from its settings, the start drive and directory found.
#include "platform/disk.h"

#include <optional>
#include <utility>

#include "platform/drive_names.h"
#include "platform/host_signals.h"
#include "platform/settings.h"
#include "platform/start_drive.h"

using namespace diskNames;

void initDisk(DiskAndPrinter& d, DiskSettings settings) {
  ignoreHostSignals();
  for (auto& [letter, dir] : settings.drives) dir = normalizedRoot(dir);
  d.settings = std::move(settings);
  d.currentDirs.clear();
  d.matches.clear();
  d.nextMatchIndex = 0;
  for (const auto& [letter, dir] : d.settings.drives) d.currentDirs[letter] = "";

  // The start drive holds the working directory; paths are compared as given and, when that
  // finds nothing, with symbolic links resolved. A working directory on no drive leaves C: (or
  // the first drive) current at its root.
  const std::string wd = normalizedRoot(d.settings.workingDirectory);
  DrivePlace start = driveHolding(d.settings.drives, wd);
  if (start.drive == 0) {
    if (std::optional<std::string> realWd = resolvedPath(wd)) {
      std::map<char, std::string> realRoots;
      for (const auto& [letter, dir] : d.settings.drives) {
        if (std::optional<std::string> r = resolvedPath(dir)) realRoots[letter] = *r;
      }
      start = driveHolding(realRoots, *realWd);
    }
  }
  if (start.drive != 0) {
    d.currentDrive = start.drive;
    std::string cur;
    for (const std::string& part : splitOn(start.below, '/')) {
      if (part.empty() || part == ".") continue;
      if (!cur.empty()) cur += '\\';
      // A directory without a program name shows as such; nothing of the program reaches it.
      cur += shownName(part).name;
    }
    d.currentDirs[start.drive] = cur;
  } else if (d.settings.drives.count('C') != 0 || d.settings.drives.empty()) {
    d.currentDrive = 'C';
  } else {
    d.currentDrive = d.settings.drives.begin()->first;
  }
}

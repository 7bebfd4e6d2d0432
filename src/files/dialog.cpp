#include "files/dialog.h"

#include <algorithm>

#include "platform/current_directory.h"
#include "platform/name_rules.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/recovery.h"

namespace {

constexpr std::size_t fieldWidth = 24;
// The work area's columns 2 to 78: a longer line would leave its ends behind on the screens
// that clear only the work area.
constexpr std::size_t widestLine = 77;
const std::string cut = "...";

// An offered name loses the extension of its last part only: a full stop in a directory
// ("daten.alt\ADR", "..\X") is part of the path.
std::string withoutExtension(const std::string& name) { return name.substr(0, name.find('.', lastPartStart(name))); }

// The directory line, its front cut where it is too long: the end, the directory that is
// current, stays in sight.
std::string directoryLine(const std::string& directory) {
  const std::string label = "Verzeichnis: ";
  if (label.size() + directory.size() <= widestLine) return label + directory;
  return label + cut + directory.substr(directory.size() - (widestLine - label.size() - cut.size()));
}

}  // namespace

std::string selectFile(App& app, std::string name) {
  Console& con = app.console;
  showFrame(con);

  // An initial name with its extension is offered without it.
  name = withoutExtension(name);

  const std::string directory = directoryLine(currentDirectory(app.disk));
  setCursor(con, 13, centredColumn(directory.size()));
  writeText(con, directory);
  endLine(con);

  writeAt(con, 15, 23, "Dateiname: ");
  writeText(con, name);
  writeText(con, dotsAfter(name.size(), fieldWidth));
  endLine(con);

  name = editField(con, app.shell, 15, 34, static_cast<int>(fieldWidth), name, false);
  clearWorkArea(con);

  if (name.size() >= 2 && name[1] == ':') {
    const std::string drive = name.substr(0, 1);
    attempt(app, [&] { return changeDrive(app.disk, drive); });
    name.erase(0, 2);
  }

  // Only the last separator within the first 24 characters counts; the path up to and including
  // it names the directory, so a lone backslash is the root and "..\" the parent.
  for (std::size_t i = std::min(name.size(), fieldWidth); i >= 1; --i) {
    if (!isSeparator(name[i - 1])) continue;
    const std::string path = name.substr(0, i) + ".";
    attempt(app, [&] { return changeDirectory(app.disk, path); });
    name.erase(0, i);
    break;
  }
  return name;
}

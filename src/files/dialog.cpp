#include "files/dialog.h"

#include <algorithm>

#include "platform/name_rules.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/recovery.h"

namespace {

constexpr std::size_t fieldWidth = 24;

}  // namespace

std::string selectFile(App& app, std::string name) {
  Console& con = app.console;
  showFrame(app);

  // An initial name with its extension is offered without it.
  name = name.substr(0, name.find('.'));

  const std::string directory = "Verzeichnis: " + currentDirectory(app.disk);
  setCursor(con, 13, centredColumn(directory.size()));
  writeText(con, directory);
  endLine(con);

  writeAt(app, 15, 23, "Dateiname: ");
  writeText(con, name);
  writeText(con, dotsAfter(app, name.size(), fieldWidth));
  endLine(con);

  name = editField(app, 15, 34, static_cast<int>(fieldWidth), name, false);
  clearWorkArea(app);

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

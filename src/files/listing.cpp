#include "files/listing.h"

#include <string>

#include "files/dialog.h"
#include "files/file_state.h"
#include "platform/disk_listing.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

constexpr int firstNameRow = 8;
constexpr int namesPerScreen = 15;
constexpr int nameColumn = 34;
constexpr std::size_t nameWidth = 12;
// A longer name keeps to its row: it is cut where the work area ends.
constexpr std::size_t longestShown = 78 - nameColumn + 1;

const std::string extension = ".kvt";

}  // namespace

void listDatabases(App& app, FileState& files) {
  Console& con = app.console;
  writeTitle(con, 31, "Datenbanken anzeigen");

  // The dialog offers the kept mask without the extension appended to it last time.
  files.listMask = selectFile(app, files.listMask) + extension;
  bool foreign = false;
  std::string name = firstMatch(app.disk, files.listMask, &foreign);
  for (;;) {
    showFrame(con);
    for (int i = 0; i < namesPerScreen; ++i) {
      setCursor(con, firstNameRow + i, nameColumn);
      // A host name without a program name is there, but no name the user types reaches it:
      // drawn like a choice that is not available, with its characters of no form as marks.
      if (foreign) setForeground(con, colours::darkGrey);
      writeText(con, name.substr(0, longestShown));
      setForeground(con, colours::lightGrey);
      writeText(con, dotsAfter(name.size(), nameWidth));
      endLine(con);
      name = nextMatch(app.disk, &foreign);
    }
    if (name.empty()) break;
    // The waiting name heads the next screen.
    writeAt(con, 25, 31, "Weitere Dateien <1>");
    readChoice(con, app.shell, '1', '1');
    clearWorkArea(con);
  }
  writeAt(con, 25, 32, "Neue Eingabe <1>");
  readChoice(con, app.shell, '1', '1');
  restartOperation();
}

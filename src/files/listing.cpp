#include "files/listing.h"

#include <string>

#include "files/dialog.h"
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

void listDatabases(App& app) {
  Console& con = app.console;
  Shell& sh = app.shell;
  writeTitle(app.console, 31, "Datenbanken anzeigen");

  // The dialog offers the kept mask without the extension appended to it last time.
  sh.listMask = selectFile(app, sh.listMask) + extension;
  bool foreign = false;
  std::string name = firstMatch(app.disk, sh.listMask, &foreign);
  for (;;) {
    showFrame(app.console);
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
    writeAt(app.console, 25, 31, "Weitere Dateien <1>");
    readChoice(app, '1', '1');
    clearWorkArea(app.console);
  }
  writeAt(app.console, 25, 32, "Neue Eingabe <1>");
  readChoice(app, '1', '1');
  restartOperation();
}

#include "app/menu.h"

#include <string>

#include "files/create.h"
#include "files/delete_database.h"
#include "files/listing.h"
#include "files/save_load.h"
#include "platform/codepage.h"
#include "records/entry.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/words.h"
#include "ui/recovery.h"

namespace {

bool refused(const App& app, MenuChoice choice) {
  const Database& db = app.db;
  switch (choice) {
    case MenuChoice::enter:
      return db.lastRecord == db.capacity || db.lastLine == 0;
    case MenuChoice::show:
    case MenuChoice::print:
    case MenuChoice::deleteRecords:
    case MenuChoice::change:
      return db.lastRecord < 0;
    case MenuChoice::save:
      return db.lastLine == 0;
    default:
      return false;
  }
}

void writeCentred(App& app, int row, std::string_view text) {
  setCursor(app.console, row, centredColumn(text.size()));
  writeText(app.console, text);
  endLine(app.console);
}

}  // namespace

int mainScreenCentre(int length) {
  int twice = 82 - length;  // the centre is twice / 2
  int half = twice / 2;
  if (twice % 2 != 0 && half % 2 != 0) ++half;
  return half;
}

void showMainMenu(App& app) {
  Console& con = app.console;
  Shell& sh = app.shell;
  Database& db = app.db;
  // A print job ends when its visit of the print choice does: the spooler gets it now, its
  // last sheet ended. A print command that fails only at the end of its job is reported here,
  // before the main screen.
  attempt(app, [&] { return finishPrintJob(app.disk); });

  setBackground(con, colours::black);
  setForeground(con, colours::lightGrey);
  clearScreen(con);
  setCursor(con, 1, 35);
  writeText(con, "> KARVENTO <");
  endLine(con);
  writeCentred(app, 3, cp437("Die Kartei für den Textbildschirm"));
  writeCentred(app, 5, "Version " KARVENTO_VERSION);
  if (!db.password.empty()) {
    setForeground(con, colours::brown);
    setCursor(con, 8, 31);
    writeText(con, withWord(databaseWord, cp437("geschützt!")));
    endLine(con);
  }
  std::string status = cp437("Anzahl der Datensätze:") + " " + std::to_string(db.lastRecord + 1) + " (max." +
                       " " + std::to_string(db.capacity) + ")";
  if (db.dirty) {
    setForeground(con, colours::red);
    setCursor(con, 9, 22);
    writeText(con, cp437("Geänderte ") + withWord(databaseWord, "nicht gespeichert!"));
    endLine(con);
  }
  setForeground(con, colours::lightGrey);
  setCursor(con, 10, mainScreenCentre(static_cast<int>(status.size())));
  writeText(con, status);
  endLine(con);
  setCursor(con, 12, 31);
  writeText(con, "Programmende <Alt-X>");
  endLine(con);

  const std::string lines[10] = {
      withWord(recordWord, "eingeben...... <1>"),         withWord(recordWord, "anzeigen...... <2>"),
      withWord(recordWord, "drucken....... <3>"),         withWord(recordWord, cp437("löschen....... <4>")),
      withWord(recordWord, cp437("ändern........ <5>")), withWord(databaseWord, "laden......... <6>"),
      withWord(databaseWord, cp437("löschen....... <7>")), withWord(databaseWord, "speichern..... <8>"),
      withWord(databaseWord, "erstellen..... <9>"),       "Datenbanken anzeigen.... <0>",
  };
  for (int i = 0; i < 10; ++i) {
    setForeground(con, refused(app, static_cast<MenuChoice>((i + 1) % 10)) ? colours::darkGrey : colours::lightGrey);
    setCursor(con, 14 + i, 27);
    writeText(con, lines[i]);
    endLine(con);
  }
  setForeground(con, colours::lightGrey);

  sh.mode = RunMode::menu;
  sh.pageLines = 0;
  // A refused key is still the choice last read: menuChoice follows every key in range.
  do {
    sh.menuChoice = static_cast<MenuChoice>(readChoice(app, '0', '9'));
  } while (refused(app, sh.menuChoice));
}

void runMenuChoice(App& app) {
  clearScreen(app.console);
  app.shell.mode = RunMode::operation;
  switch (app.shell.menuChoice) {
    case MenuChoice::enter:
      enterRecords(app);
      break;
    case MenuChoice::show:
    case MenuChoice::print:
    case MenuChoice::deleteRecords:
      selectionScreen(app);
      break;
    case MenuChoice::change:
      // Change mode returns only for its key 0: the lines and the password are named anew.
      selectionScreen(app);
      defineLines(app);
      break;
    case MenuChoice::load:
      loadDatabase(app);
      break;
    case MenuChoice::deleteDatabase:
      deleteDatabase(app);
      break;
    case MenuChoice::save:
      saveDatabase(app);
      break;
    case MenuChoice::create:
      createDatabase(app);
      break;
    case MenuChoice::list:
      listDatabases(app);
      break;
  }
}

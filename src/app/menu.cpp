/*
 * Draws the main screen, reads the choice made there and runs the operation behind it.
 * showMainMenu builds the screen anew from the database, journal and file state at each call and
 * returns only with a choice that is offered; runMenuChoice then runs it without checking again.
 * Both look operations up in the same menu table, and both set the shell's mode before handing
 * over control.
 */
#include "app/menu.h"

#include <string>
#include <utility>

#include "app/operations.h"
#include "app/program.h"
#include "core/run_journal.h"
#include "platform/codepage.h"
#include "records/print.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/recovery.h"
#include "ui/words.h"

namespace {

void writeCentred(Console& con, int row, std::string_view text) {
  setCursor(con, row, centredColumn(text.size()));
  writeText(con, text);
  endLine(con);
}

}  // namespace

// Start column that centres a text of `length`, with halves rounded to the even column: length 40
// gives 21, length 39 gives 21.5 and so 22, length 41 gives 20.5 and so 20. Length 80 gives 1;
// longer texts give 0 or less.
int mainScreenCentre(int length) {
  int twice = 82 - length;  // the centre is twice / 2
  int half = twice / 2;
  if (twice % 2 != 0 && half % 2 != 0) ++half;
  return half;
}

void showMainMenu(Program& program, MenuChoice& choice) {
  App& app = program.app;
  Console& con = app.console;
  Database& db = app.db;
  // A print job ends when its visit of the print choice does: the spooler gets it now.
  endPrintVisit(app, program.print);

  setBackground(con, colours::black);
  setForeground(con, colours::lightGrey);
  clearScreen(con);
  setCursor(con, 1, 35);
  writeText(con, "> KARVENTO <");
  endLine(con);
  writeCentred(con, 3, cp437("Die Kartei für den Textbildschirm"));
  writeCentred(con, 5, "Version " KARVENTO_VERSION);
  if (!db.password.empty()) {
    setForeground(con, colours::brown);
    setCursor(con, 8, 31);
    writeText(con, withWord(databaseWord, cp437("geschützt!")));
    endLine(con);
  }
  // lastRecord is an index, so 4 shows as 5 records. The text is code page 437, one byte per
  // character, which lets size() below serve as its width in columns.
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
  // The journal's notice is red, on row 7, otherwise empty.
  if (const std::string notice = takeJournalNotice(app.journal); !notice.empty()) {
    setForeground(con, colours::red);
    writeCentred(con, 7, notice);
    setForeground(con, colours::lightGrey);
  }
  // A run that only reads keeps no journal: the notice row is its own.
  const bool readOnly = app.disk.settings.readOnly;
  // The exchange clears the flag, so the notice shows once and is gone at the next drawing of the
  // menu.
  if (std::exchange(program.files.readOnlyLoaded, false)) {
    const std::string notice = cp437("Datenbank nur zum Lesen geöffnet: Ändern und Speichern gesperrt");
    writeAt(con, 7, centredColumn(notice.size()), notice);
    endLine(con);
  }

  int row = 14;
  for (const MenuOperation& op : menuOperations()) {
    setForeground(con, offered(op, db, readOnly) ? colours::lightGrey : colours::darkGrey);
    setCursor(con, row++, 27);
    writeText(con, op.label);
    endLine(con);
  }
  setForeground(con, colours::lightGrey);

  app.shell.mode = RunMode::menu;
  // A refused key is still the choice last read: `choice` follows every key in range.
  do {
    // On entry `choice` still names the previous choice, whose operation may want to see the keys
    // typed at the menu. The watch is made anew each round and stays empty if that operation has
    // no handler; it refers to `last`, so it must not outlive the round.
    const MenuOperation& last = menuOperation(choice);
    KeyWatch keysAfterwards;
    if (last.keysAfterwards != nullptr) keysAfterwards = [&](const Key& key) { last.keysAfterwards(program, key); };
    choice = static_cast<MenuChoice>(readChoice(con, app.shell, '0', '9', keysAfterwards));
  } while (!offered(menuOperation(choice), db, readOnly));
}

void runMenuChoice(Program& program, MenuChoice choice) {
  clearScreen(program.app.console);
  program.app.shell.mode = RunMode::operation;
  menuOperation(choice).run(program);
}

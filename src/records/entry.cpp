#include "records/entry.h"

#include <string>

#include "core/field_limits.h"
#include "core/run_journal.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/words.h"

namespace {

constexpr int fieldLength = static_cast<int>(maxTextLength);

bool keepsItsName(const Database& db, std::string_view name, std::int64_t record) {
  return record >= 0 && record <= db.lastRecord && recordText(db, 0, record) == name;
}

// Key 0 of the selection screen: the lines and the password.
void showLinesChoice(Console& con) {
  writeAt(con, 8, 46, "Datensatzzeilen/Passwort" + std::string(5, static_cast<char>(250)) + " <0>");
}

// The edit screen for the record on the card (currentRecord): the name until one is accepted
// and placed, then the other lines. A new record takes the slot behind the last one. Returns
// after the last line; ESC leaves the operation.
void editRecord(App& app, SearchState& s, bool newRecord) {
  Console& con = app.console;
  Database& db = app.db;
  // A new record takes the empty slot behind the last one; a changed one keeps the count.
  const std::int64_t newLastRecord = newRecord ? db.lastRecord + 1 : db.lastRecord;

  for (;;) {
    showFrame(con);
    writeAt(con, 5, 34, "Datensatzname");
    endLine(con);
    std::string name =
        editField(con, app.shell, 8, 29, fieldLength, std::string(recordText(db, 0, s.currentRecord)), false);
    clearWorkArea(con);
    if (!nameTaken(db, name, s.currentRecord)) {
      const std::int64_t source = s.currentRecord;
      placeRecord(db, s, name, newLastRecord);
      journalPlaced(app.journal, db, app.disk.owned, app.disk.settings, source, s.currentRecord);
      break;
    }
    // The message stays until the next name is entered (clearWorkArea above blanks it).
    showFrame(con);
    writeAt(con, 25, 20, "Dieser Datensatzname ist schon vergeben!");
    showRecordCard(con, db, s.currentRecord);
  }

  showRecordCard(con, db, s.currentRecord);
  showFrame(con);
  for (std::int64_t i = 1; i <= db.lastLine; ++i) {
    std::string text =
        editField(con, app.shell, cardRow(i), 29, fieldLength, std::string(recordText(db, i, s.currentRecord)), false);
    // Stored at once: ESC in a later line keeps what has been entered so far.
    setRecordText(db, i, s.currentRecord, text);
    journalPlaced(app.journal, db, app.disk.owned, app.disk.settings, s.currentRecord, s.currentRecord);
  }
}

}  // namespace

void enterRecords(App& app, SearchState& search) {
  Database& db = app.db;
  Console& con = app.console;
  // One pass per record; a loop, so that entering all day keeps the stack flat. Without a
  // database (no lines yet) there is nothing to fill.
  while (db.lastLine > 0 && db.lastRecord < db.capacity) {
    clearScreen(con);
    writeTitle(con, 32, withWord(recordWord, "eingeben"));
    showFrame(con);
    search.currentRecord = db.lastRecord + 1;
    showRecordCard(con, db, search.currentRecord);
    editRecord(app, search, true);
  }
}

void changeRecords(App& app, SearchState& search) {
  const SearchAction changing{.title = withWord(recordWord, cp437("ändern")),
                              .titleColumn = 33,
                              .showKeyZero = [&] { showLinesChoice(app.console); },
                              .takeKeyZero = [] { return false; },  // leaves for the lines
                              .onRecord =
                                  [&] {
                                    editRecord(app, search, false);
                                    continuePrompt(app.console, app.shell, search);
                                  }};
  selectionScreen(app.console, app.shell, app.db, search, changing);
}

bool nameTaken(const Database& db, std::string_view name, std::int64_t self) {
  // A record that keeps its name takes none: a file made elsewhere may hold it twice, and each
  // of those records must stay changeable.
  if (keepsItsName(db, name, self)) return false;
  std::int64_t candidate = insertPosition(db, name) - 1;
  return candidate >= 0 && recordText(db, 0, candidate) == name;
}

void placeRecord(Database& db, SearchState& s, std::string_view name, std::int64_t newLastRecord) {
  // Worked out before the name is stored, so that a changed record's old name takes part. A
  // record that keeps its name stays where it is, also beside another record of that name.
  std::int64_t target = keepsItsName(db, name, s.currentRecord) ? s.currentRecord : insertPosition(db, name);
  setRecordText(db, 0, s.currentRecord, name);
  if (s.currentRecord < target) {
    // Moving up: the records between close the gap, so a continued search must resume at the
    // record that took over the old slot.
    --target;
    if (s.currentRecord < target) --s.scanIndex;
  }
  moveRecord(db, s.currentRecord, target);
  db.dirty = true;
  db.lastRecord = newLastRecord;
  s.currentRecord = target;
}

#include "records/entry.h"

#include <string>

#include "core/field_limits.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/journal.h"
#include "ui/words.h"

namespace {

constexpr int fieldLength = static_cast<int>(maxTextLength);

bool keepsItsName(const Database& db, std::string_view name, std::int64_t record) {
  return record >= 0 && record <= db.lastRecord && recordText(db, 0, record) == name;
}

// Key 0 of the selection screen: the lines and the password.
void showLinesChoice(App& app) {
  writeAt(app.console, 8, 46, "Datensatzzeilen/Passwort" + std::string(5, static_cast<char>(250)) + " <0>");
}

bool leaveForTheLines(App&) { return false; }

void changeFound(App& app) {
  editRecord(app, false);
  continuePrompt(app);
}

}  // namespace

void enterRecords(App& app) {
  Database& db = app.db;
  Console& con = app.console;
  // One pass per record; a loop, so that entering all day keeps the stack flat. Without a
  // database (no lines yet) there is nothing to fill.
  while (db.lastLine > 0 && db.lastRecord < db.capacity) {
    clearScreen(con);
    writeTitle(app.console, 32, withWord(recordWord, "eingeben"));
    showFrame(app.console);
    app.search.currentRecord = db.lastRecord + 1;
    showRecordCard(app.console, app.db, app.search.currentRecord);
    editRecord(app, true);
  }
}

void changeRecords(App& app) {
  static const SearchAction changing{.title = withWord(recordWord, cp437("ändern")),
                                     .titleColumn = 33,
                                     .showKeyZero = showLinesChoice,
                                     .takeKeyZero = leaveForTheLines,
                                     .onRecord = changeFound};
  selectionScreen(app, changing);
}

void editRecord(App& app, bool newRecord) {
  Database& db = app.db;
  SearchState& s = app.search;
  // A new record takes the empty slot behind the last one; a changed one keeps the count.
  const std::int64_t newLastRecord = newRecord ? db.lastRecord + 1 : db.lastRecord;

  for (;;) {
    showFrame(app.console);
    writeAt(app.console, 5, 34, "Datensatzname");
    endLine(app.console);
    std::string name = editField(app, 8, 29, fieldLength, std::string(recordText(db, 0, s.currentRecord)), false);
    clearWorkArea(app.console);
    if (!nameTaken(db, name, s.currentRecord)) {
      const std::int64_t source = s.currentRecord;
      placeRecord(app.db, app.search, name, newLastRecord);
      journalPlaced(app, source, s.currentRecord);
      break;
    }
    // The message stays until the next name is entered (clearWorkArea above blanks it).
    showFrame(app.console);
    writeAt(app.console, 25, 20, "Dieser Datensatzname ist schon vergeben!");
    showRecordCard(app.console, app.db, app.search.currentRecord);
  }

  showRecordCard(app.console, app.db, app.search.currentRecord);
  showFrame(app.console);
  for (std::int64_t i = 1; i <= db.lastLine; ++i) {
    std::string text = editField(app, cardRow(i), 29, fieldLength, std::string(recordText(db, i, s.currentRecord)), false);
    // Stored at once: ESC in a later line keeps what has been entered so far.
    setRecordText(db, i, s.currentRecord, text);
    journalPlaced(app, s.currentRecord, s.currentRecord);
  }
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

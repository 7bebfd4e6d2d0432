#include "files/create.h"

#include <string>

#include "core/field_limits.h"
#include "core/run_journal.h"
#include "platform/memory.h"
#include "platform/owned_file.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/words.h"
#include "ui/recovery.h"

namespace {

int lineRow(std::int64_t line) { return static_cast<int>(9 + 2 * line); }

}  // namespace

void createDatabase(App& app) {
  Console& con = app.console;
  Database& db = app.db;
  writeTitle(con, 31, withWord(databaseWord, "erstellen"));
  showFrame(con);
  writeAt(con, 13, 25, "Anzahl der Datensatzzeilen <2-8>");
  endLine(con);
  const std::int64_t lineCount =
      readChoice(con, app.shell, static_cast<char>('0' + minLinesPerRecord), static_cast<char>('0' + maxLinesPerRecord));
  clearWorkArea(con);

  // The free memory is asked afresh on every try, so "Wiederholen" sizes the store again.
  attempt(app, [&] { return allocateStore(db, largestFreeBlock(app.disk.settings), lineCount - 1, -1); });

  db.password.clear();
  db.savedPath.clear();
  // The new database has no file yet: the one loaded or saved before is free for other runs.
  releaseOwnedFile(app.disk);
  db.dirty = true;
  journalNewDatabase(app.journal, db, app.disk.settings);
  defineLines(app);
}

void defineLines(App& app) {
  Console& con = app.console;
  Database& db = app.db;
  // A database from elsewhere may name fewer lines than it has; the missing ones start empty.
  if (db.lineNames.size() < static_cast<std::size_t>(db.lastLine + 1)) {
    db.lineNames.resize(static_cast<std::size_t>(db.lastLine + 1));
  }

  showFrame(con);
  writeAt(con, 5, 26, "Benennung der Datensatzzeilen");
  endLine(con);
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    const std::string& name = db.lineNames[static_cast<std::size_t>(i)];
    writeAt(con, lineRow(i), 22, " " + std::to_string(i + 1) + ". Zeile: ");
    writeText(con, name);
    writeText(con, dotsAfter(name.size(), maxLineNameLength));
    endLine(con);
  }

  // Each name is kept as soon as it is entered: ESC in a later field leaves the earlier ones.
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    std::string& name = db.lineNames[static_cast<std::size_t>(i)];
    name = editField(con, app.shell, lineRow(i), 33, static_cast<int>(maxLineNameLength), name, false);
    db.dirty = true;
    journalNamesChanged(app.journal, db, app.disk.owned, app.disk.settings);
  }

  // Covers the heading exactly: both are 29 columns wide.
  writeAt(con, 5, 26, "Passwort: ");
  writeText(con, dotsAfter(0, maxPasswordLength));
  endLine(con);
  std::string entered = editField(con, app.shell, 5, 36, static_cast<int>(maxPasswordLength), "", true);
  db.password = entered;
  journalNamesChanged(app.journal, db, app.disk.owned, app.disk.settings);
}

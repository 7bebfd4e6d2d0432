/*
 * Ties each choice of the main menu to its label, its condition on the database and the function
 * that runs it. The small functions at the top give the operations one common signature and hand
 * each the part of Program it works with. The menu asks `offered` whether a choice may run and
 * finds its entry through menuOperation.
 */
#include "app/operations.h"

#include <array>

#include "app/program.h"
#include "core/store.h"
#include "files/create.h"
#include "files/delete_database.h"
#include "files/listing.h"
#include "files/save_load.h"
#include "platform/codepage.h"
#include "records/delete.h"
#include "records/entry.h"
#include "records/print.h"
#include "records/search.h"
#include "ui/words.h"

namespace {

bool always(const Database&) { return true; }
// lastRecord counts from 0, so a capacity of 20 is reached with 21 records. Without a database
// lastRecord is below 0 and differs from the capacity, so the test of lastLine has to refuse it.
bool roomForARecord(const Database& db) { return db.lastRecord != db.capacity && db.lastLine != 0; }
bool hasRecords(const Database& db) { return db.lastRecord >= 0; }
bool hasLines(const Database& db) { return db.lastLine != 0; }

void enter(Program& p) { enterRecords(p.app, p.search); }
void show(Program& p) { showRecords(p.app, p.search); }
void print(Program& p) { printRecords(p.app, p.search, p.print); }
void spacingKey(Program& p, const Key& key) { takeSpacingKey(p.app.console, p.print, key); }
void deleteFound(Program& p) { deleteRecords(p.app, p.search); }
// Change mode returns only for its key 0: the lines and the password are named anew.
void changeThenName(Program& p) {
  // Leaving by a LeaveOperation skips defineLines, as the exception passes straight through to the
  // main loop.
  changeRecords(p.app, p.search);
  defineLines(p.app);
}
void load(Program& p) { loadDatabase(p.app, p.files); }
void deleteFile(Program& p) { deleteDatabase(p.app); }
void save(Program& p) { saveDatabase(p.app); }
void create(Program& p) { createDatabase(p.app); }
void list(Program& p) { listDatabases(p.app, p.files); }

std::array<MenuOperation, 10> makeTable() {
  using C = MenuChoice;
  // Entries that stop short keep nullptr and false, so a writing operation without this mark would
  // be offered in a read-only run.
  constexpr bool changes = true;
  // A database created in a run that only reads could never be saved: creating is a change too.
  return {{
      {C::enter, withWord(recordWord, "eingeben...... <1>"), roomForARecord, enter, nullptr, changes},
      {C::show, withWord(recordWord, "anzeigen...... <2>"), hasRecords, show},
      {C::print, withWord(recordWord, "drucken....... <3>"), hasRecords, print, spacingKey},
      {C::deleteRecords, withWord(recordWord, cp437("löschen....... <4>")), hasRecords, deleteFound, nullptr, changes},
      {C::change, withWord(recordWord, cp437("ändern........ <5>")), hasRecords, changeThenName, nullptr, changes},
      {C::load, withWord(databaseWord, "laden......... <6>"), always, load},
      {C::deleteDatabase, withWord(databaseWord, cp437("löschen....... <7>")), always, deleteFile, nullptr, changes},
      {C::save, withWord(databaseWord, "speichern..... <8>"), hasLines, save, nullptr, changes},
      {C::create, withWord(databaseWord, "erstellen..... <9>"), always, create, nullptr, changes},
      {C::list, "Datenbanken anzeigen.... <0>", always, list},
  }};
}

}  // namespace

std::span<const MenuOperation> menuOperations() {
  // Built once at the first call and kept until the program ends, so the spans and references
  // handed out stay valid.
  static const std::array<MenuOperation, 10> table = makeTable();
  return table;
}

bool offered(const MenuOperation& op, const Database& db, bool readOnly) {
  return op.available(db) && !(readOnly && op.changes);
}

const MenuOperation& menuOperation(MenuChoice choice) {
  for (const MenuOperation& op : menuOperations()) {
    // The value is no index: `list` is 0 but stands last.
    if (op.choice == choice) return op;
  }
  return menuOperations().back();
}

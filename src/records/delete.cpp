/*
 * Removes records from the selection screen: each confirmed hit is taken out of the database, then
 * journaled, and then the user is asked whether to go on.
 */
#include "records/delete.h"

#include "core/run_journal.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/words.h"

void deleteRecords(App& app, SearchState& search) {
  const SearchAction deleting{.title = withWord(recordWord, cp437("löschen")), .onRecord = [&] {
                                deleteRecord(app.db, search);
                                journalRemoved(app.journal, app.db, app.disk.owned, app.disk.settings,
                                               search.currentRecord);
                                continuePrompt(app.console, app.shell, search);
                              }};
  selectionScreen(app.console, app.shell, app.db, search, deleting);
}

void deleteRecord(Database& db, SearchState& search) {
  // With record 5 removed, the old record 6 sits in slot 5; scanIndex becomes 4, and the next step
  // examines 5.
  removeRecord(db, search.currentRecord);
  // "Weitersuchen" adds one first: it then examines the record that moved into the freed slot.
  search.scanIndex = search.currentRecord - 1;
  db.dirty = true;
}

#include "records/delete.h"

#include "core/store.h"
#include "platform/codepage.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/journal.h"
#include "ui/words.h"

namespace {

void deleteFound(App& app) {
  deleteRecord(app.db, app.search);
  journalRemoved(app, app.search.currentRecord);
  continuePrompt(app);
}

}  // namespace

void deleteRecords(App& app) {
  static const SearchAction deleting{.title = withWord(recordWord, cp437("löschen")), .onRecord = deleteFound};
  selectionScreen(app, deleting);
}

void deleteRecord(Database& db, SearchState& search) {
  removeRecord(db, search.currentRecord);
  // "Weitersuchen" adds one first: it then examines the record that moved into the freed slot.
  search.scanIndex = search.currentRecord - 1;
  db.dirty = true;
}

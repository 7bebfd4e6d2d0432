#include "records/delete.h"

#include "core/store.h"
#include "platform/codepage.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/words.h"

namespace {

void deleteFound(App& app) {
  deleteRecord(app);
  continuePrompt(app);
}

}  // namespace

void deleteRecords(App& app) {
  static const SearchAction deleting{.title = withWord(recordWord, cp437("löschen")), .onRecord = deleteFound};
  selectionScreen(app, deleting);
}

void deleteRecord(App& app) {
  removeRecord(app.db, app.search.currentRecord);
  // "Weitersuchen" adds one first: it then examines the record that moved into the freed slot.
  app.search.scanIndex = app.search.currentRecord - 1;
  app.db.dirty = true;
}

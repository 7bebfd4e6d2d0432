#include "records/delete.h"

#include "core/store.h"
#include "ui/app.h"

void deleteRecord(App& app) {
  removeRecord(app.db, app.search.currentRecord);
  // "Weitersuchen" adds one first: it then examines the record that moved into the freed slot.
  app.search.scanIndex = app.search.currentRecord - 1;
  app.db.dirty = true;
}

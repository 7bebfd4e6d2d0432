#include "kvtool/export.h"

#include <cstdio>

#include "core/store.h"
#include "kvtool/database_file.h"
#include "platform/message.h"

int runExport(const ExportOptions& options) {
  // The output is emptied when it is opened: a database file named by mistake would be lost.
  if (endsWithKvt(options.output)) {
    writeMessage("kvtool: %s: export writes no database file; import makes one", options.output.c_str());
    return 1;
  }
  DatabasePlace place;
  Database db;
  if (!openDatabase(options.name, {options.passwordFile}, place, db)) return 1;
  std::string error;
  Output out;
  if (!openOutput(options.output, out, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  RecordFormatter f = recordFormatter(options.layout, db, databaseTitle(place));
  writeHead(f, out.buffer);
  for (std::int64_t r = 0; r <= db.lastRecord && out.error == 0; ++r) {
    writeRecord(f, db, r, out.buffer);
    flushWhenFull(out);
  }
  writeTail(f, out.buffer);
  if (!closeOutput(out, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  return 0;
}

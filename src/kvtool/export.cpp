/*
 * Loads a database and writes its records, in index order, through one RecordFormatter into the
 * output's buffer. That formatter first tests every record and then writes head, records and tail.
 * The output is opened only after the test has passed, so a refused export leaves an existing
 * output file as it was.
 */
#include "kvtool/export.h"

#include <cstdio>

#include "core/store.h"
#include "kvtool/database_file.h"
#include "kvtool/text_forms.h"
#include "platform/message.h"

namespace {

// With 130 unwritable records, 100 are named and one further line counts the other 30.
constexpr int namedAtMost = 100;

// Before anything is written: an export that reads back otherwise is no export.
bool everyRecordWritable(const RecordFormatter& f, const Database& db, const std::string& shown) {
  std::int64_t unwritable = 0;
  // lastRecord is an index, not a count: with no records it is -1, the loop does not run and the
  // check passes.
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    if (writesExactly(f, db, r)) continue;
    if (++unwritable <= namedAtMost) {
      std::string name;
      appendGlyphs(name, recordText(db, 0, r));
      writeMessage("kvtool: %s: record %lld (\"%s\"): a text ends in a backslash, which recutils reads as "
                   "a line that goes on", shown.c_str(), static_cast<long long>(r) + 1, name.c_str());
    }
  }
  if (unwritable == 0) return true;
  if (unwritable > namedAtMost) {
    writeMessage("kvtool: %s: %lld more such records", shown.c_str(), static_cast<long long>(unwritable - namedAtMost));
  }
  writeMessage("kvtool: %s: nothing written; csv, tsv and json write these records as they are", shown.c_str());
  return false;
}

}  // namespace

int runExport(const ExportOptions& options) {
  // The output is emptied when it is opened: a database file named by mistake would be lost.
  if (endsWithKvt(options.output)) {
    writeMessage("kvtool: %s: export writes no database file; import makes one", options.output.c_str());
    return 1;
  }
  DatabasePlace place;
  Database db;
  if (!openDatabase(options.name, {options.passwordFile}, place, db)) return 1;
  RecordFormatter f = recordFormatter(options.layout, db, databaseTitle(place), options.separator);
  if (!everyRecordWritable(f, db, place.shown)) return 1;
  std::string error;
  Output out;
  if (!openOutput(options.output, out, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  writeHead(f, out.buffer);
  // A failed write ends the loop early without a message; the result of closeOutput below decides
  // what is reported and returned.
  for (std::int64_t r = 0; r <= db.lastRecord && !outputFailed(out); ++r) {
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

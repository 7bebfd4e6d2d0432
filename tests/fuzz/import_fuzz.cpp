// kvtool's import and check on arbitrary bytes. The first byte picks CSV (even) or TSV (odd).
// What import accepts must be a sound database: the store's invariants hold, check finds no
// problem in its file, and its export imports again to the very same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/store.h"
#include "kvtool/check.h"
#include "kvtool/import.h"
#include "kvtool/record_output.h"

namespace {

constexpr std::int64_t memory = 4'000'000;

void require(bool ok) {
  if (!ok) std::abort();
}

std::string exported(const Database& db, Layout layout) {
  RecordFormatter f = recordFormatter(layout, db, "FUZZ");
  std::string out;
  writeHead(f, out);
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) writeRecord(f, db, r, out);
  writeTail(f, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Separated format = (data[0] & 1) != 0 ? Separated::tsv : Separated::csv;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)checkDatabaseBytes(input);  // any bytes: a report, never a crash

  Database db;
  ImportReport report;
  if (!databaseFromSeparated(std::string(input), format, memory, db, report)) {
    require(!report.refusals.empty());
    return 0;
  }
  require(report.refusals.empty());
  require(storeInvariantsHold(db));
  std::string file;
  require(encodeDatabase(db, file) == ErrorCode::none);
  require(checkDatabaseBytes(file).empty());

  const Layout layout = format == Separated::tsv ? Layout::tsv : Layout::csv;
  Database again;
  ImportReport second;
  require(databaseFromSeparated(exported(db, layout), format, memory, again, second));
  std::string fileAgain;
  require(encodeDatabase(again, fileAgain) == ErrorCode::none);
  require(fileAgain == file);
  (void)exported(db, Layout::json);
  (void)exported(db, Layout::rec);
  return 0;
}

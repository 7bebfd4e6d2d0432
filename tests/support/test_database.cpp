/*
 * Fills a Database directly through the store's functions and reads it back as plain texts or file
 * bytes. makeDatabase and fillDatabase share one path: allocate, set names and records, then check
 * the invariants. Anything the store or the encoder refuses becomes an exception, so a test cannot
 * carry on with a half-made database.
 */
#include "test_database.h"

#include <stdexcept>

#include "core/file_writer.h"
#include "platform/codepage.h"

namespace {

void store(Database& db, const std::vector<std::string>& lineNames, const RecordTexts& records,
           const std::string& password, std::int64_t freeBytes) {
  // The store counts by last index, so sizes go in less one: three lines give 2, and no records
  // give -1.
  const auto lastLine = static_cast<std::int64_t>(lineNames.size()) - 1;
  if (allocateStore(db, freeBytes, lastLine, static_cast<std::int64_t>(records.size()) - 1) != ErrorCode::none) {
    throw std::runtime_error("the test database does not fit its memory");
  }
  db.lineNames = lineNames;
  for (std::size_t r = 0; r < records.size(); ++r) {
    // Checked record by record, so when this throws the earlier records are already in db.
    if (records[r].size() != lineNames.size()) throw std::invalid_argument("a test record without one text per line");
    setRecord(db, static_cast<std::int64_t>(r), records[r]);
  }
  db.password = password;
  // The records are stored in the order given and not sorted; this check is what turns away a
  // wrong order.
  if (!storeInvariantsHold(db)) throw std::invalid_argument("the test records are not in name order");
}

}  // namespace

Database makeDatabase(const std::vector<std::string>& lineNames, const RecordTexts& records,
                      const std::string& password, std::int64_t freeBytes) {
  Database db;
  store(db, lineNames, records, password, freeBytes);
  return db;
}

// Converts names and texts to code page 437 first, then refills db under the password it already
// has.
void fillDatabase(Database& db, const std::vector<std::string>& lineNames, const RecordTexts& records,
                  std::int64_t freeBytes) {
  std::vector<std::string> names;
  for (const auto& name : lineNames) names.push_back(cp437(name));
  RecordTexts texts;
  for (const auto& record : records) {
    auto& lines = texts.emplace_back();
    for (const auto& text : record) lines.push_back(cp437(text));
  }
  store(db, names, texts, db.password, freeBytes);
}

// Both bounds are inclusive, so a lastRecord of -1 gives an empty result.
RecordTexts recordsOf(const Database& db) {
  RecordTexts out;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    auto& lines = out.emplace_back();
    for (std::int64_t l = 0; l <= db.lastLine; ++l) lines.emplace_back(recordText(db, l, r));
  }
  return out;
}

// Sized for no records, then filled up to the capacity and one beyond it, as a store that is
// full holds lastRecord == capacity; allocateStore itself always leaves room for one more.
void fillNumberedRecords(Database& db, std::int64_t count, std::int64_t freeBytes) {
  if (allocateStore(db, freeBytes, 1, -1) != ErrorCode::none || count > db.capacity + 1) {
    throw std::runtime_error("the test database does not fit its memory");
  }
  for (std::int64_t i = 0; i < count; ++i) {
    // Raised before the text is set, so that record i already belongs to the store. Numbers from
    // 1000 keep four digits up to i = 8999, so text order matches number order that far.
    db.lastRecord = i;
    std::string name = "N";  // not "N" + ...: GCC 12 at -O3 warns falsely of overlapping copies
    name += std::to_string(1000 + i);
    setRecordText(db, 0, i, name);
  }
}

std::string databaseFile(const Database& db) {
  std::string bytes;
  if (encodeDatabase(db, bytes) != ErrorCode::none) throw std::invalid_argument("a test database its file cannot hold");
  return bytes;
}

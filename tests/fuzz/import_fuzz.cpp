// kvtool's import and check on arbitrary bytes. The first byte picks CSV (even) or TSV (odd).
// What import accepts must be a sound database that holds the rows as given: every record
// the texts of its row, each taken by itself, in name order; the store's invariants hold, check
// finds no problem in its file, and its export imports again to the very same file.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/store.h"
#include "kvtool/check.h"
#include "kvtool/import.h"
#include "kvtool/record_output.h"
#include "kvtool/separated.h"
#include "kvtool/text_forms.h"

namespace {

constexpr std::int64_t memory = 4'000'000;

void require(bool ok) {
  if (!ok) std::abort();
}

std::string exported(const Database& db, Layout layout, Separated separator = Separated::csv) {
  RecordFormatter f = recordFormatter(layout, db, "FUZZ", separator);
  std::string out;
  writeHead(f, out);
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) writeRecord(f, db, r, out);
  writeTail(f, out);
  return out;
}

// The rows as each text alone maps, in name order: what the database must hold.
std::vector<std::vector<std::string>> expectedRecords(std::string_view input, Separated format, TextRule rule) {
  std::vector<std::vector<std::string>> rows;
  RowReader reader = rowReader(input, format);
  std::string problem;
  takeSeparatorLine(reader, problem);
  Row row;
  ImportedText text;
  readRow(reader, row);  // the header
  while (readRow(reader, row)) {
    std::vector<std::string> texts;
    for (std::string_view field : row.fields) {
      importedText(field, text, rule);
      texts.push_back(text.text);
    }
    rows.push_back(std::move(texts));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return nameOrderLess(a[0], b[0]); });
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Separated formats[] = {Separated::csv, Separated::tsv, Separated::semicolon, Separated::csv};
  ImportRules rules;
  rules.format = formats[data[0] & 3];
  rules.text = (data[0] & 4) != 0 ? TextRule::exported : TextRule::typed;
  rules.freeBytes = memory;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  Database db;
  ImportReport report;
  std::int64_t told = 0;
  report.refused = [&](const ImportNotice&) { ++told; };
  if (!databaseFromSeparated(std::string(input), rules, db, report)) {
    require(report.refusals > 0 && told == std::min(report.refusals, maxRefusals));
    return 0;
  }
  require(report.refusals == 0 && told == 0);
  require(storeInvariantsHold(db));
  // A first line "sep=X" may have named another separator.
  RowReader named = rowReader(input, rules.format);
  std::string problem;
  takeSeparatorLine(named, problem);
  const Separated format = named.format;
  const auto expected = expectedRecords(input, rules.format, rules.text);
  require(static_cast<std::int64_t>(expected.size()) == db.lastRecord + 1);
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t l = 0; l < expected[r].size(); ++l) {
      require(recordText(db, static_cast<std::int64_t>(l), static_cast<std::int64_t>(r)) == expected[r][l]);
    }
  }
  std::string file;
  require(encodeDatabase(db, file) == ErrorCode::none);
  const CheckReport checked = checkDatabaseBytes(file);
  require(checked.problems.empty() && (rules.text == TextRule::exported || checked.notes.empty()));

  const Layout layout = format == Separated::tsv ? Layout::tsv : Layout::csv;
  Database again;
  ImportReport second;
  ImportRules back = rules;
  back.format = format;
  require(databaseFromSeparated(exported(db, layout, format), back, again, second));
  std::string fileAgain;
  require(encodeDatabase(again, fileAgain) == ErrorCode::none);
  require(fileAgain == file);
  (void)exported(db, Layout::json);
  (void)exported(db, Layout::rec);
  return 0;
}

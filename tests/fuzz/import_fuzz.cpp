// kvtool's import and check on arbitrary bytes. The first byte picks CSV (even) or TSV (odd),
// the text rule (4: as exported) and with bits 3 to 5 the reader: the quoted dialect (0), the
// escaped one (1), JSON (2), rec (3), vCards (4), the quoted dialect under the lenient rule (5);
// 64 reads the bytes as Windows-1252.
// What CSV or TSV import accepts must be a sound database that holds the rows as given: every
// record the texts of its row, each taken by itself, in name order; the store's invariants hold,
// check finds no problem in its file, and its export imports again to the very same file. What
// the other readers accept must be sound too, and JSON and rec come back from their export.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_writer.h"
#include "core/store.h"
#include "kvtool/check.h"
#include "kvtool/import.h"
#include "kvtool/import_formats.h"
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
std::vector<std::vector<std::string>> expectedRecords(std::string_view input, Separated format, bool escaped,
                                                      TextRule rule) {
  std::vector<std::vector<std::string>> rows;
  RowReader reader = rowReader(input, format);
  reader.escaped = escaped;
  std::string problem;
  if (!escaped) takeSeparatorLine(reader, problem);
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

std::string encoded(const Database& db) {
  std::string file;
  require(encodeDatabase(db, file) == ErrorCode::none);
  return file;
}

// A database that JSON, rec and vCards gave: sound, and JSON and rec come back from their own
// export as the very same file.
void checkOtherFormat(const Database& db, InputFormat input, const ImportRules& rules) {
  require(storeInvariantsHold(db));
  const std::string file = encoded(db);
  const CheckReport checked = checkDatabaseBytes(file);
  require(checked.problems.empty());
  if (input == InputFormat::vcard) {
    (void)exported(db, Layout::vcard);
    (void)exported(db, Layout::ldif);
    return;
  }
  const Layout layout = input == InputFormat::json ? Layout::json : Layout::rec;
  RecordFormatter f = recordFormatter(layout, db, "FUZZ");
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    if (!writesExactly(f, db, r)) return;
  }
  InputChoice back;
  back.format = input;
  ImportRules again = rules;
  again.charset = Charset::utf8;
  Database second;
  ImportReport report;
  RowSource source;
  source.bytes = exported(db, layout);
  require(databaseFromInput(std::move(source), back, again, second, report));
  require(encoded(second) == file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Separated formats[] = {Separated::csv, Separated::tsv, Separated::semicolon, Separated::csv};
  const InputFormat readers[] = {InputFormat::separated, InputFormat::separated, InputFormat::json, InputFormat::rec,
                                 InputFormat::vcard,     InputFormat::separated, InputFormat::separated,
                                 InputFormat::separated};
  const int reader = (data[0] >> 3) & 7;
  ImportRules rules;
  rules.format = formats[data[0] & 3];
  rules.text = (data[0] & 4) != 0 ? TextRule::exported : reader == 5 ? TextRule::lenient : TextRule::typed;
  rules.escaped = reader == 1;
  if (rules.escaped) rules.format = Separated::tsv;  // the dialect is tabs alone
  rules.charset = (data[0] & 64) != 0 ? Charset::windows1252 : Charset::utf8;
  rules.freeBytes = memory;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  InputChoice choice;
  choice.format = readers[reader];

  Database db;
  ImportReport report;
  std::int64_t told = 0;
  report.refused = [&](const ImportNotice&) { ++told; };
  RowSource source;
  source.bytes = std::string(input);
  if (!databaseFromInput(std::move(source), choice, rules, db, report)) {
    require(report.refusals > 0 && told == std::min(report.refusals, maxRefusals));
    return 0;
  }
  require(report.refusals == 0 && told == 0);
  if (choice.format != InputFormat::separated) {
    checkOtherFormat(db, choice.format, rules);
    return 0;
  }
  require(storeInvariantsHold(db));
  // A first line "sep=X" may have named another separator.
  RowReader named = rowReader(input, rules.format);
  std::string problem;
  if (!rules.escaped) takeSeparatorLine(named, problem);
  const Separated format = named.format;
  const bool asGiven = rules.charset == Charset::utf8 && rules.text != TextRule::lenient &&
                       !input.starts_with("\xFF\xFE") && !input.starts_with("\xFE\xFF");
  if (asGiven) {
    const auto expected = expectedRecords(input, rules.format, rules.escaped, rules.text);
    require(static_cast<std::int64_t>(expected.size()) == db.lastRecord + 1);
    for (std::size_t r = 0; r < expected.size(); ++r) {
      for (std::size_t l = 0; l < expected[r].size(); ++l) {
        // Columns left out at the end were empty in every row.
        const auto line = static_cast<std::int64_t>(l);
        require(line > db.lastLine ? expected[r][l].empty()
                                   : recordText(db, line, static_cast<std::int64_t>(r)) == expected[r][l]);
      }
    }
  }
  const std::string file = encoded(db);
  const CheckReport checked = checkDatabaseBytes(file);
  require(checked.problems.empty() && (rules.text == TextRule::exported || checked.notes.empty()));

  const Layout layout = rules.escaped ? Layout::tab : format == Separated::tsv ? Layout::tsv : Layout::csv;
  Database again;
  ImportReport second;
  ImportRules back = rules;
  back.format = format;
  back.charset = Charset::utf8;
  require(databaseFromSeparated(exported(db, layout, format), back, again, second));
  require(encoded(again) == file);
  (void)exported(db, Layout::json);
  (void)exported(db, Layout::rec);
  return 0;
}

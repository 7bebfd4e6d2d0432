#include "kvtool/import_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

#include "core/field_limits.h"
#include "core/name_order.h"
#include "core/name_sort.h"
#include "core/store.h"
#include "kvtool/text_forms.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

struct Mapped {
  ImportedText typed;
  std::vector<std::string> texts;  // the row's texts in code page 437, reused from row to row
};

// What a message calls a column: its label when the rows came from another format.
std::string columnName(const std::vector<std::string>& labels, std::size_t i) {
  return i < labels.size() ? labels[i] : messageText(_("column %zu"), i + 1);
}

// The texts of a row mapped and measured (limit 0: any length); the first problem of the row,
// or "". tooLong says a text over the limit, with its column, the limit and its length.
// changes tells which characters went in as others, column by column. A lenient rule cuts a
// text over the limit, and tells so.
std::string mapRow(const Row& row, std::size_t limit, const char* tooLong, TextRule rule,
                   const std::vector<std::string>& labels, Mapped& m, std::string& changes) {
  changes.clear();
  m.texts.resize(row.fields.size());
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    importedText(row.fields[i], m.typed, rule);
    if (!m.typed.problem.empty()) return columnName(labels, i) + ": " + m.typed.problem;
    if (limit != 0 && m.typed.text.size() > limit) {
      if (rule != TextRule::lenient) {
        return messageText(tooLong, columnName(labels, i).c_str(), limit, m.typed.text.size());
      }
      if (!m.typed.changes.empty()) m.typed.changes += ", ";
      m.typed.changes += messageText(_("cut to %zu characters (%zu)"), limit, m.typed.text.size());
      m.typed.text.resize(limit);
    }
    if (!m.typed.changes.empty()) changes += (changes.empty() ? "" : "; ") + columnName(labels, i) + ": " + m.typed.changes;
    m.texts[i].swap(m.typed.text);
  }
  return {};
}

const char* textTooLong() { return _("%s: text longer than %zu characters (%zu); --lenient cuts it"); }

std::string duplicateText(std::string_view name, std::int64_t firstLine) {
  return messageText(name.empty() ? _("an empty record name that line %lld has already: names are unique")
                                  : _("a record name that line %lld has already: names are unique"),
                     static_cast<long long>(firstLine));
}

// One import under way: the input, the reader over what has been read of it, and what is told.
struct Importer {
  Importer(RowSource s, const ImportRules& r, ImportReport& t) : source(std::move(s)), rules(r), report(t) {}
  RowSource source;
  const ImportRules& rules;
  ImportReport& report;
  RowReader reader;
  std::size_t skipped = 0;  // a byte-order mark before the first row
  Row row;
  Mapped mapped;
  std::string changed;
  std::size_t headerColumns = 0;  // of the header row: every row has as many
  std::size_t columns = 0;        // the database's lines: the header's without empty ones at the end
  std::int64_t headerLine = 1;
  std::vector<std::string> lineNames;
  // Four bytes a sound row: a file of more lines could not be held in memory anyway.
  std::vector<std::uint32_t> rowLines;

  bool fromExport() const { return rules.text == TextRule::exported; }
  std::size_t limitOf(std::size_t limit) const { return fromExport() ? 0 : limit; }
  // The line of the file read: rows made by another format's reader stand for records there.
  std::int64_t sourceLine(std::int64_t line) const {
    if (rules.sourceLines.empty()) return line;
    return line >= 1 && line <= static_cast<std::int64_t>(rules.sourceLines.size())
               ? rules.sourceLines[static_cast<std::size_t>(line - 1)]
               : 0;
  }
  void refuse(std::int64_t line, std::string text) {
    ++report.refusals;
    if (report.refused) report.refused({sourceLine(line), std::move(text)});
  }
  void change(std::int64_t line, std::string text) {
    if (++report.changes <= maxChangesTold && report.changed) report.changed({sourceLine(line), std::move(text)});
  }
  std::string mapTexts(const Row& r, std::size_t limit, const char* tooLong) {
    std::string problem = mapRow(r, limitOf(limit), tooLong, rules.text, rules.columnLabels, mapped, changed);
    report.badUtf8 = report.badUtf8 || mapped.typed.badUtf8;
    return problem;
  }
  void pointReader() { reader.bytes = std::string_view(source.bytes).substr(std::min(skipped, source.bytes.size())); }
};

// The next whole row: one that ends before what has been read does, or the last of the input.
bool nextRow(Importer& im) {
  for (;;) {
    const RowReader before = im.reader;
    const bool any = readRow(im.reader, im.row);
    if (im.source.fd < 0 || (any && im.reader.position < im.reader.bytes.size())) return any;
    im.reader = before;
    if (!readMore(im.source)) im.source.fd = -1;
    im.pointReader();
    // A byte that is no character ends the rows where it stands; it is told at the end.
    if (im.source.errorLine != 0) return false;
  }
}

// What the file is, before its first row: not empty, UTF-8, and perhaps "sep=X".
bool startReading(Importer& im) {
  while (im.source.fd >= 0 && im.source.bytes.size() < 4) {
    if (!readMore(im.source)) im.source.fd = -1;
  }
  // A byte-order mark names the charset, whatever was asked for: a spreadsheet's "Unicode text"
  // is UTF-16 with one, and its "CSV UTF-8" begins with one.
  const std::optional<ByteOrderMark> mark = byteOrderMark(im.source.bytes);
  const Charset charset = mark ? mark->charset : im.rules.charset;
  if (charset != Charset::utf8 && !startDecoding(im.source, charset, mark ? mark->length : 0)) {
    im.refuse(im.source.errorLine != 0 ? im.source.errorLine : 1,
              im.source.error.empty() ? messageText(_("no converter from %s"), charsetShown(charset)) : im.source.error);
    im.source.error.clear();
    return false;
  }
  im.skipped = mark && mark->charset == Charset::utf8 ? mark->length : 0;
  im.reader = rowReader({}, im.rules.format);
  im.reader.escaped = im.rules.escaped;
  im.pointReader();
  // The separator line is short: read until it is whole.
  while (im.source.fd >= 0 && im.reader.bytes.find('\n') == std::string_view::npos) {
    if (!readMore(im.source)) im.source.fd = -1;
    im.pointReader();
  }
  // A spreadsheet's line "sep=X" belongs to its quoted dialect, not to the escaped one.
  if (std::string problem; !im.rules.escaped && takeSeparatorLine(im.reader, problem) && !problem.empty()) {
    im.refuse(1, problem);
    return false;
  }
  if (im.reader.position >= im.reader.bytes.size()) {
    im.refuse(1, _("empty file: a header row of line names is needed"));
    return false;
  }
  const char first = im.reader.bytes[im.reader.position];
  if (first == '\r' || first == '\n') {
    im.refuse(im.reader.line, _("the header row is missing: the first line is empty"));
    return false;
  }
  return true;
}

// A header that a spreadsheet wrote with another separator: said how to read it. Unquoted, its
// one column holds the separator; quoted ("Name";"Ort"), its first quote closes before it.
std::string separatorHint(const Importer& im, const Row& header, std::size_t start) {
  const auto readsAs = [&](Separated other) {
    if (im.reader.format == other) return false;
    RowReader again = rowReader({}, other);
    again.bytes = im.reader.bytes.substr(start);
    Row row;
    return readRow(again, row) && row.problem.empty() && row.fields.size() >= 2;
  };
  const bool semicolons = readsAs(Separated::semicolon);
  const bool tabs = !semicolons && readsAs(Separated::tsv);
  // Only a line sep=X puts the header below line 1, and that line outranks the options.
  if ((semicolons || tabs) && header.line > 1) return _("; the file's first line sep= names another separator");
  if (semicolons) return _("; --separator ';' reads it");
  if (tabs) return _("; --format tsv reads it");
  return {};
}

bool readHeader(Importer& im) {
  const std::size_t start = im.reader.position;
  nextRow(im);
  const Row& row = im.row;
  im.headerColumns = row.fields.size();
  im.headerLine = row.line;
  if (!row.problem.empty()) {
    im.refuse(row.line, row.problem + separatorHint(im, row, start));
    return false;
  }
  // A spreadsheet writes the empty columns at its right edge too. An export writes the line
  // names the program loaded, empty ones too.
  std::size_t named = im.headerColumns;
  if (!im.fromExport() && !im.rules.headerOfLines) {
    while (named > 0 && row.fields[named - 1].empty()) --named;
    if (named == 0) {
      im.refuse(row.line, _("the header row is missing: it names no line"));
      return false;
    }
  }
  im.columns = named;
  const auto columns = static_cast<std::int64_t>(named);
  if (columns < minLinesPerRecord || columns > maxLinesPerRecord) {
    const char* has = named == im.headerColumns
                          ? P_("the header has %lld column; a database has %lld to %lld lines, one column each",
                               "the header has %lld columns; a database has %lld to %lld lines, one column each", columns)
                          : P_("the header names %lld column; a database has %lld to %lld lines, one column each",
                               "the header names %lld columns; a database has %lld to %lld lines, one column each",
                               columns);
    im.refuse(row.line, messageText(has, static_cast<long long>(columns), static_cast<long long>(minLinesPerRecord),
                                    static_cast<long long>(maxLinesPerRecord)) +
                            (im.headerColumns == 1 ? separatorHint(im, row, start) : ""));
    return false;
  }
  if (std::string p = im.mapTexts(row, maxLineNameLength, _("%s: line name longer than %zu characters (%zu); --lenient cuts it"));
      !p.empty()) {
    im.refuse(row.line, messageText(_("header: %s"), p.c_str()));
    return true;  // the rows are checked all the same
  }
  im.lineNames.assign(im.mapped.texts.begin(), im.mapped.texts.begin() + static_cast<std::ptrdiff_t>(named));
  if (!im.fromExport() && !im.rules.headerOfLines) {
    for (std::size_t i = 0; i < named; ++i) {
      if (!im.lineNames[i].empty()) continue;
      im.refuse(row.line, messageText(_("header: %s has no name; every line needs one (--from-export takes a kvtool "
                                        "export's unnamed lines)"),
                                      columnName(im.rules.columnLabels, i).c_str()));
    }
  }
  if (!im.changed.empty()) im.change(row.line, messageText(_("header: %s"), im.changed.c_str()));
  return true;
}

// The first pass: every row checked as it is read, refusals told at once; nothing is kept but
// the line a sound row starts on. Equal names side by side are found here (a stream of one row
// again and again ends soon); names apart, by the sort at the end.
void checkRows(Importer& im) {
  std::string previous;
  std::int64_t previousLine = 0;
  while (nextRow(im)) {
    const Row& row = im.row;
    if (im.report.refusals >= maxRefusals) {
      im.report.stoppedAt = row.line;
      return;
    }
    if (row.line > static_cast<std::int64_t>(UINT32_MAX)) {
      im.refuse(row.line, _("the file has too many lines"));
      return;
    }
    std::size_t unnamed = im.columns;
    while (unnamed < row.fields.size() && row.fields[unnamed].empty()) ++unnamed;
    if (!row.problem.empty()) {
      im.refuse(row.line, row.problem);
    } else if (row.fields.size() != im.headerColumns) {
      im.refuse(row.line, messageText(P_("%zu column, the header has %zu", "%zu columns, the header has %zu",
                                         row.fields.size()),
                                      row.fields.size(), im.headerColumns));
    } else if (unnamed < row.fields.size()) {
      im.refuse(row.line, messageText(_("%s holds a text, but the header names no line there"),
                                      columnName(im.rules.columnLabels, unnamed).c_str()));
    } else if (std::string p = im.mapTexts(row, maxTextLength, textTooLong()); !p.empty()) {
      im.refuse(row.line, p);
    } else if (!im.fromExport() && previousLine != 0 && im.mapped.texts[0] == previous) {
      im.refuse(row.line, duplicateText(previous, im.sourceLine(previousLine)));
    } else {
      if (!im.changed.empty()) im.change(row.line, im.changed);
      im.rowLines.push_back(static_cast<std::uint32_t>(row.line));
      previous = im.mapped.texts[0];
      previousLine = row.line;
    }
  }
}

// The second pass: the input's own buffer becomes the store's, and each sound record is packed
// where its row stood, so the list and the database are never in memory side by side. Texts in
// code page 437 are mostly shorter than their row; the few whose closest letters are longer
// ("㎯" is "rads2") get a block of their own, since the next row must stay unread-over.
void packRows(Importer& im, Database& fresh) {
  fresh.lineNames = im.lineNames;
  adoptFileBytes(fresh, std::make_unique<std::string>(std::move(im.source.bytes)));
  char* const buffer = fresh.records.fileBytes->data();
  RowReader reader = rowReader({}, im.reader.format);
  reader.escaped = im.rules.escaped;
  reader.bytes = std::string_view(*fresh.records.fileBytes).substr(im.skipped);
  std::string problem;
  if (!im.rules.escaped) takeSeparatorLine(reader, problem);
  readRow(reader, im.row);  // the header
  std::string_view views[8];
  std::string_view name;
  const std::size_t columns = im.columns;
  for (std::size_t r = 0; r < im.rowLines.size();) {
    const std::size_t start = im.skipped + reader.position;
    if (!readRow(reader, im.row)) break;
    if (im.row.line != im.rowLines[r]) continue;  // a refused row
    im.mapTexts(im.row, maxTextLength, textTooLong());  // cut again, where the rule cuts
    const std::size_t end = im.skipped + reader.position;
    std::size_t size = 0;
    for (std::size_t l = 0; l < columns; ++l) size += im.mapped.texts[l].size();
    const auto record = static_cast<std::int64_t>(r++);
    if (size > end - start) {
      for (std::size_t l = 0; l < columns; ++l) views[l] = im.mapped.texts[l];
      setRecordLines(fresh, record, views);
      continue;
    }
    // The row is read: its bytes take its texts, one after the other.
    char* out = buffer + start;
    for (std::size_t l = 0; l < columns; ++l) {
      std::memcpy(out, im.mapped.texts[l].data(), im.mapped.texts[l].size());
      views[l] = std::string_view(out, im.mapped.texts[l].size());
      out += im.mapped.texts[l].size();
    }
    packRecordInPlace(fresh, record, views, buffer + end, 0, name);
  }
  im.row = Row{};
}

// The records in name order, stable: equal names then stand side by side, and `twins` (if
// given) gets the places in that order whose name is that of the place before.
std::vector<std::size_t> nameOrder(const Database& fresh, std::vector<std::size_t>* twins) {
  const auto count = static_cast<std::size_t>(fresh.lastRecord + 1);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  bool sorted = true;
  for (std::size_t r = 1; r < count && sorted; ++r) {
    sorted = nameOrderLess(recordText(fresh, 0, static_cast<std::int64_t>(r - 1)),
                           recordText(fresh, 0, static_cast<std::int64_t>(r)));
  }
  return sorted ? order : nameOrderOf(fresh, twins);
}

// Names that stand apart in the input: told in line order, as many as the refusals leave room
// for; the rest counted. The sort found them: rows out of order lie all over memory, and
// comparing each name with the one before it again cost a wait on memory per row.
void refuseTwins(Importer& im, const Database& fresh, const std::vector<std::size_t>& order,
                 const std::vector<std::size_t>& places) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> twins;  // line, the line it repeats
  twins.reserve(places.size());
  for (std::size_t i : places) twins.emplace_back(im.rowLines[order[i]], im.rowLines[order[i - 1]]);
  std::sort(twins.begin(), twins.end());
  for (const auto& [line, first] : twins) {
    if (im.report.refusals >= maxRefusals) {
      ++im.report.refusals;
      continue;
    }
    const auto at = std::lower_bound(im.rowLines.begin(), im.rowLines.end(), line) - im.rowLines.begin();
    im.refuse(line, duplicateText(recordText(fresh, 0, static_cast<std::int64_t>(at)), im.sourceLine(first)));
  }
}

bool buildDatabase(Importer& im, Database& db) {
  if (!startReading(im) || !readHeader(im)) return false;
  checkRows(im);
  // A stop after too many refusals leaves names unread: no more is told of them.
  if (im.report.stoppedAt != 0) return false;
  Database fresh;
  const auto count = static_cast<std::int64_t>(im.rowLines.size());
  if (allocateStore(fresh, im.rules.freeBytes, static_cast<std::int64_t>(im.columns) - 1, count - 1) !=
      ErrorCode::none) {
    if (im.report.refusals == 0) {
      im.refuse(1, messageText(P_("not enough memory for %lld record (KARVENTO_MEMORY)",
                                  "not enough memory for %lld records (KARVENTO_MEMORY)", count),
                               static_cast<long long>(count)));
    }
    return false;
  }
  packRows(im, fresh);
  // Names twice are kept only from an export: the program loads them from a file so.
  std::vector<std::size_t> twins;
  const std::vector<std::size_t> order = nameOrder(fresh, im.fromExport() ? nullptr : &twins);
  refuseTwins(im, fresh, order, twins);
  if (im.report.refusals > 0) return false;
  if (im.columns < im.headerColumns) {
    const std::size_t first = im.columns + 1;
    im.change(im.headerLine,
              first == im.headerColumns
                  ? messageText(_("column %zu is empty in the header and every row: left out"), first)
                  : messageText(_("columns %zu to %zu are empty in the header and every row: left out"), first,
                                im.headerColumns));
  }
  reorderRecords(fresh, order);
  db = std::move(fresh);
  return true;
}

}  // namespace

bool databaseFromSeparated(RowSource source, const ImportRules& rules, Database& db, ImportReport& report) {
  Importer im(std::move(source), rules, report);
  const bool ok = buildDatabase(im, db);
  if (!im.source.error.empty()) {
    if (im.source.errorLine != 0) {
      im.refuse(im.source.errorLine, im.source.error);
    } else {
      im.refuse(im.reader.line, messageText(_("reading stopped: %s"), im.source.error.c_str()));
    }
    return false;
  }
  return ok;
}

bool databaseFromSeparated(std::string bytes, const ImportRules& rules, Database& db, ImportReport& report) {
  RowSource source;
  source.bytes = std::move(bytes);
  return databaseFromSeparated(std::move(source), rules, db, report);
}


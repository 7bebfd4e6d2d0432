#include "kvtool/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

#include "core/field_limits.h"
#include "core/file_reader.h"
#include "core/file_writer.h"
#include "core/name_sort.h"
#include "core/store.h"
#include "kvtool/database_file.h"
#include "kvtool/import_formats.h"
#include "kvtool/password.h"
#include "kvtool/text_forms.h"
#include "platform/disk_listing.h"
#include "platform/memory.h"
#include "platform/message.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "platform/safe_write.h"
#include "platform/translate.h"

namespace {

struct Mapped {
  ImportedText typed;
  std::vector<std::string> texts;  // the row's texts in code page 437, reused from row to row
};

// What a message calls a column: its label when the rows came from another format.
std::string columnName(const std::vector<std::string>& labels, std::size_t i) {
  return i < labels.size() ? labels[i] : "column " + std::to_string(i + 1);
}

// The texts of a row mapped and measured (limit 0: any length); the first problem of the row,
// or "". changes tells which characters went in as others, column by column. A lenient rule
// cuts a text over the limit, and tells so.
std::string mapRow(const Row& row, std::size_t limit, const char* what, TextRule rule,
                   const std::vector<std::string>& labels, Mapped& m, std::string& changes) {
  changes.clear();
  m.texts.resize(row.fields.size());
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    importedText(row.fields[i], m.typed, rule);
    if (!m.typed.problem.empty()) return columnName(labels, i) + ": " + m.typed.problem;
    if (limit != 0 && m.typed.text.size() > limit) {
      const std::string sizes = std::to_string(limit) + " characters (" + std::to_string(m.typed.text.size()) + ")";
      if (rule != TextRule::lenient) {
        return columnName(labels, i) + ": " + what + " longer than " + sizes + "; --lenient cuts it";
      }
      m.typed.text.resize(limit);
      if (!m.typed.changes.empty()) m.typed.changes += ", ";
      m.typed.changes += "cut to " + sizes;
    }
    if (!m.typed.changes.empty()) changes += (changes.empty() ? "" : "; ") + columnName(labels, i) + ": " + m.typed.changes;
    m.texts[i].swap(m.typed.text);
  }
  return {};
}

std::string duplicateText(std::string_view name, std::int64_t firstLine) {
  return std::string(name.empty() ? "an empty record name" : "a record name") + " that line " +
         std::to_string(firstLine) + " has already: names are unique";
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
  std::string mapTexts(const Row& r, std::size_t limit, const char* what) {
    return mapRow(r, limitOf(limit), what, rules.text, rules.columnLabels, mapped, changed);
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
              im.source.error.empty() ? std::string("no converter from ") + charsetShown(charset) : im.source.error);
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
    im.refuse(1, "empty file: a header row of line names is needed");
    return false;
  }
  const char first = im.reader.bytes[im.reader.position];
  if (first == '\r' || first == '\n') {
    im.refuse(im.reader.line, "the header row is missing: the first line is empty");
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
  if ((semicolons || tabs) && header.line > 1) return "; the file's first line sep= names another separator";
  if (semicolons) return "; --separator ';' reads it";
  if (tabs) return "; --format tsv reads it";
  return {};
}

std::string columnRange(std::size_t from, std::size_t to) {
  return from == to ? "column " + std::to_string(from) : "columns " + std::to_string(from) + " to " + std::to_string(to);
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
      im.refuse(row.line, "the header row is missing: it names no line");
      return false;
    }
  }
  im.columns = named;
  const auto columns = static_cast<std::int64_t>(named);
  if (columns < minLinesPerRecord || columns > maxLinesPerRecord) {
    im.refuse(row.line, "the header " + std::string(named == im.headerColumns ? "has " : "names ") +
                            std::to_string(columns) + " column(s); a database has " + std::to_string(minLinesPerRecord) +
                            " to " + std::to_string(maxLinesPerRecord) + " lines, one column each" +
                            (im.headerColumns == 1 ? separatorHint(im, row, start) : ""));
    return false;
  }
  if (std::string p = im.mapTexts(row, maxLineNameLength, "line name"); !p.empty()) {
    im.refuse(row.line, "header: " + p);
    return true;  // the rows are checked all the same
  }
  im.lineNames.assign(im.mapped.texts.begin(), im.mapped.texts.begin() + static_cast<std::ptrdiff_t>(named));
  if (!im.fromExport() && !im.rules.headerOfLines) {
    for (std::size_t i = 0; i < named; ++i) {
      if (!im.lineNames[i].empty()) continue;
      im.refuse(row.line, "header: " + columnName(im.rules.columnLabels, i) +
                              " has no name; every line needs one (--from-export takes a kvtool export's unnamed lines)");
    }
  }
  if (!im.changed.empty()) im.change(row.line, "header: " + im.changed);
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
      im.refuse(row.line, "the file has too many lines");
      return;
    }
    std::size_t unnamed = im.columns;
    while (unnamed < row.fields.size() && row.fields[unnamed].empty()) ++unnamed;
    if (!row.problem.empty()) {
      im.refuse(row.line, row.problem);
    } else if (row.fields.size() != im.headerColumns) {
      im.refuse(row.line,
                std::to_string(row.fields.size()) + " columns, the header has " + std::to_string(im.headerColumns));
    } else if (unnamed < row.fields.size()) {
      im.refuse(row.line, columnName(im.rules.columnLabels, unnamed) + " holds a text, but the header names no line there");
    } else if (std::string p = im.mapTexts(row, maxTextLength, "text"); !p.empty()) {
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
    im.mapTexts(im.row, maxTextLength, "text");  // cut again, where the rule cuts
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
    if (im.report.refusals == 0) im.refuse(1, "not enough memory for " + std::to_string(count) + " records (KARVENTO_MEMORY)");
    return false;
  }
  packRows(im, fresh);
  // Names twice are kept only from an export: the program loads them from a file so.
  std::vector<std::size_t> twins;
  const std::vector<std::size_t> order = nameOrder(fresh, im.fromExport() ? nullptr : &twins);
  refuseTwins(im, fresh, order, twins);
  if (im.report.refusals > 0) return false;
  if (im.columns < im.headerColumns) {
    const bool one = im.columns + 1 == im.headerColumns;
    im.change(im.headerLine, columnRange(im.columns + 1, im.headerColumns) + (one ? " is" : " are") +
                                 " empty in the header and every row: left out");
  }
  reorderRecords(fresh, order);
  db = std::move(fresh);
  return true;
}

}  // namespace

namespace {

// A piece more of a source in another charset, turned into UTF-8.
bool readDecoded(RowSource& source) {
  char raw[1 << 16];
  ssize_t n = 0;
  do {
    n = ::read(source.fd, raw, sizeof raw);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    source.error = std::strerror(errno);
    return false;
  }
  if (!decodeMore(source.decoder, std::string_view(raw, static_cast<std::size_t>(n)), n == 0, source.bytes,
                  source.error)) {
    source.errorLine = source.decoder.line;
    return false;
  }
  // A piece that ends inside a character may give nothing yet: more is to come all the same.
  return n > 0;
}

}  // namespace

bool startDecoding(RowSource& source, Charset charset, std::size_t skip) {
  if (!openDecoder(charset, source.decoder)) return false;
  const std::string raw = source.bytes.substr(std::min(skip, source.bytes.size()));
  source.bytes.clear();
  if (!decodeMore(source.decoder, raw, source.fd < 0, source.bytes, source.error)) {
    source.errorLine = source.decoder.line;
    source.fd = -1;
    return false;
  }
  return true;
}

bool readMore(RowSource& source) {
  if (source.fd < 0) return false;
  if (source.decoder.converter != nullptr) return readDecoded(source);
  struct stat st {};
  const bool regular = ::fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode);
  // A file's size is known: one buffer of that size, never a copy on growing. A pipe grows by
  // halves.
  const std::size_t used = source.bytes.size();
  if (regular && used >= static_cast<std::size_t>(st.st_size)) {
    // All of it is in: the end is asked for aside, since growing the buffer for it would copy
    // the whole file into one twice its size (the import's peak at twice the file).
    char more[1 << 16];
    for (;;) {
      const ssize_t n = ::read(source.fd, more, sizeof more);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) source.error = std::strerror(errno);
      if (n <= 0) return false;
      source.bytes.append(more, static_cast<std::size_t>(n));
      return true;
    }
  }
  const std::size_t wanted =
      regular ? std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1 - std::min<std::size_t>(used, st.st_size), 1 << 16)
              : used / 2 + (1 << 20);
  source.bytes.resize(used + wanted);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(source.fd, source.bytes.data() + used + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) source.error = std::strerror(errno);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == wanted || !regular) break;
  }
  source.bytes.resize(used + got);
  return got > 0;
}

bool databaseFromSeparated(RowSource source, const ImportRules& rules, Database& db, ImportReport& report) {
  Importer im(std::move(source), rules, report);
  const bool ok = buildDatabase(im, db);
  if (!im.source.error.empty()) {
    if (im.source.errorLine != 0) {
      im.refuse(im.source.errorLine, im.source.error);
    } else {
      im.refuse(im.reader.line, "reading stopped: " + im.source.error);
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

namespace {

// The format, and for vCards the lines of the database they replace.
InputChoice inputFor(const ImportOptions& options, DatabasePlace& place) {
  InputChoice input = options.input != nullptr ? *options.input : InputChoice{};
  if (input.format == InputFormat::vcard && !matchingFiles(place.disk, place.name).empty()) {
    // A file that cannot be read is replaced all the same, as with every format: its lines are
    // then those of a new database.
    std::string ignored;
    lineNamesOfFile(place, input.existingLines, ignored);
  }
  return input;
}

// The rows read and checked, each refusal and change told on stderr as it is found.
bool rowsToDatabase(const ImportOptions& options, const std::string& fileShown, DatabasePlace& place, Database& db) {
  RowSource source;
  source.fd = options.file == "-" ? 0 : ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) {
    writeMessage("kvtool: %s: %s", fileShown.c_str(), std::strerror(errno));
    return false;
  }
  const bool owned = source.fd != 0;
  const int fd = source.fd;
  auto tell = [&](const char* kind) {
    return [&fileShown, kind](const ImportNotice& n) {
      if (n.line == 0) {
        writeMessage("%s: %s%s", fileShown.c_str(), kind, n.text.c_str());
      } else {
        writeMessage("%s:%lld: %s%s", fileShown.c_str(), static_cast<long long>(n.line), kind, n.text.c_str());
      }
    };
  };
  ImportReport report;
  bool notUtf8 = false;
  report.refused = [&notUtf8, told = tell("")](const ImportNotice& n) {
    notUtf8 = notUtf8 || n.text.find("bad UTF-8") != std::string::npos;
    told(n);
  };
  report.changed = tell("note: ");
  ImportRules rules = options.rules;
  rules.freeBytes = largestFreeBlock(place.disk.settings);
  const InputChoice input = inputFor(options, place);
  const bool ok = databaseFromInput(std::move(source), input, rules, db, report);
  if (owned) ::close(fd);
  if (report.changes > maxChangesTold) {
    const std::int64_t more = report.changes - maxChangesTold;
    writeMessage(P_("%s: %lld more row stored with other characters", "%s: %lld more rows stored with other characters",
                    more),
                 fileShown.c_str(), static_cast<long long>(more));
  }
  if (report.stoppedAt != 0) {
    writeMessage("%s:%lld: stopped after %lld refused rows; the rest is not read", fileShown.c_str(),
                 static_cast<long long>(report.stoppedAt), static_cast<long long>(maxRefusals));
  } else if (report.refusals > maxRefusals) {
    writeMessage("%s: %lld more rows refused", fileShown.c_str(), static_cast<long long>(report.refusals - maxRefusals));
  }
  if (notUtf8) {
    // What German spreadsheets save as "CSV" is mostly Windows-1252, where an umlaut is one byte.
    writeMessage("%s: not UTF-8; from a spreadsheet, --encoding windows-1252 reads it", fileShown.c_str());
  }
  if (!ok) {
    writeMessage("kvtool: %s: nothing written, %lld row(s) refused%s", place.shown.c_str(),
                 static_cast<long long>(report.refusals), report.stoppedAt != 0 ? " before the stop" : "");
  }
  return ok;
}

// The password stored in the database file about to be replaced; none when it cannot be read.
std::string storedPassword(DatabasePlace& place) {
  std::string bytes;
  if (readWholeFile(place.disk, place.name, bytes) != ErrorCode::none) return {};
  takeUnixLineEnds(bytes);  // as the load reads it
  FileReader reader;
  reader.bytes = bytes;
  if (readPassword(reader) != ErrorCode::none) return {};
  return reader.password;
}

}  // namespace

namespace {

// Why the database may not take the import's place ("" when it may, and it is then held): no
// running program loads, saves over or deletes the file meanwhile, and one that holds it now
// keeps it untouched.
std::string whyNotReplaced(DatabasePlace& place, bool force, bool& exists) {
  // Before anything reads through it: what it leads to is not the user's to be told about.
  if (ErrorCode c = linkRefused(place.disk, place.name); c != ErrorCode::none) return errorText(c);
  // Replaced, it would be a file where the user keeps a directory or reads a pipe.
  if (std::string kind = notRegularFile(place); !kind.empty()) return "not a regular file (" + kind + ")";
  exists = !matchingFiles(place.disk, place.name).empty();
  if (!exists) return {};
  if (!force) return "the database exists; --force replaces it";
  if (ErrorCode c = holdFile(place.disk, place.name); c != ErrorCode::none) return errorText(c);
  return {};
}

// A protected database is replaced only by someone who knows its password, as in the program,
// and the database that takes its place keeps that password and its protection. The stored
// password decides, not the read-only bit: a protected file made writable keeps its password
// all the same.
std::string whyNotKept(DatabasePlace& place, const std::string& passwordFile, std::string& kept) {
  kept = storedPassword(place);
  if (kept.empty()) return isReadOnly(place.disk, place.name) ? "the file is read-only" : "";
  std::string given;
  std::string error;
  if (!obtainPassword(passwordFile, "Password for " + place.shown + ": ", given, error)) return error;
  return given == kept ? "" : "wrong password";
}

}  // namespace

int runImport(const ImportOptions& options) {
  DatabasePlace place;
  std::string error;
  if (!placeDatabase(options.name, place, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  const auto failed = [&](const std::string& why) {
    writeMessage("kvtool: %s: %s", place.shown.c_str(), why.c_str());
    return 1;
  };
  bool exists = false;
  if (std::string why = whyNotReplaced(place, options.force, exists); !why.empty()) return failed(why);
  const std::string fileShown = options.file == "-" ? "(standard input)" : options.file;
  Database db;
  if (!rowsToDatabase(options, fileShown, place, db)) return 1;
  std::string keptPassword;
  if (exists) {
    if (std::string why = whyNotKept(place, options.passwordFile, keptPassword); !why.empty()) return failed(why);
  }
  db.password = keptPassword;
  // The program's own save: encoded straight into a file beside the old one, which takes the
  // old one's place only once it is whole and flushed. A protected database is never made
  // writable on the way: the new file is read-only from its first byte.
  WriteRules rules;
  rules.passwordGiven = !keptPassword.empty();
  if (ErrorCode c = storeDatabaseFile(place.disk, place.name, db, rules); c != ErrorCode::none) return failed(errorText(c));
  return 0;
}

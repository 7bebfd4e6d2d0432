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

#include "core/field_limits.h"
#include "core/format.h"
#include "core/store.h"
#include "kvtool/database_file.h"
#include "kvtool/password.h"
#include "kvtool/text_forms.h"
#include "platform/message.h"

namespace {

struct Mapped {
  ImportedText typed;
  std::vector<std::string> texts;  // the row's texts in code page 437, reused from row to row
};

// The texts of a row mapped and measured; the first problem of the row, or "". changes tells
// which characters went in as others, column by column.
std::string mapRow(const Row& row, std::size_t limit, const char* what, Mapped& m, std::string& changes) {
  changes.clear();
  m.texts.resize(row.fields.size());
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    importedText(row.fields[i], m.typed);
    if (!m.typed.problem.empty()) return "column " + std::to_string(i + 1) + ": " + m.typed.problem;
    if (m.typed.text.size() > limit) {
      return "column " + std::to_string(i + 1) + ": " + what + " longer than " + std::to_string(limit) +
             " characters (" + std::to_string(m.typed.text.size()) + ")";
    }
    if (!m.typed.changes.empty()) {
      changes += (changes.empty() ? "column " : "; column ") + std::to_string(i + 1) + ": " + m.typed.changes;
    }
    m.texts[i].swap(m.typed.text);
  }
  return {};
}

std::string duplicateText(std::string_view name, std::int64_t firstLine) {
  return std::string(name.empty() ? "an empty record name" : "a record name") + " that line " +
         std::to_string(firstLine) + " has already: names are unique";
}

std::string readInput(const std::string& file, std::string& bytes) {
  int fd = file == "-" ? 0 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  bytes.clear();
  // A file's size is known: one buffer of that size, never a copy on growing. A pipe grows by
  // halves.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(used + used / 2 + (1 << 20));
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      if (fd != 0) ::close(fd);
      return std::strerror(err);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  if (fd != 0) ::close(fd);
  return {};
}

}  // namespace

bool databaseFromSeparated(std::string bytes, Separated format, std::int64_t freeBytes, Database& db,
                           ImportReport& report) {
  auto refuse = [&](std::int64_t line, std::string text) { report.refusals.push_back({line, std::move(text)}); };
  RowReader reader = rowReader(bytes, format);
  Row row;
  Mapped mapped;
  std::string changed;
  if (reader.bytes.empty()) {
    refuse(1, "empty file: a header row of line names is needed");
    return false;
  }
  if (reader.bytes.front() == '\r' || reader.bytes.front() == '\n') {
    refuse(1, "the header row is missing: the first line is empty");
    return false;
  }
  readRow(reader, row);
  const std::size_t columns = row.fields.size();
  if (!row.problem.empty()) {
    refuse(row.line, row.problem);
    return false;
  }
  if (static_cast<std::int64_t>(columns) < minLinesPerRecord || static_cast<std::int64_t>(columns) > maxLinesPerRecord) {
    refuse(row.line, "the header has " + std::to_string(columns) +
                         " column(s); a database has " + std::to_string(minLinesPerRecord) + " to " +
                         std::to_string(maxLinesPerRecord) + " lines, one column each");
    return false;
  }
  std::vector<std::string> lineNames;
  if (std::string p = mapRow(row, maxLineNameLength, "line name", mapped, changed); !p.empty()) {
    refuse(row.line, "header: " + p);
  } else {
    lineNames = mapped.texts;
    if (std::all_of(lineNames.begin(), lineNames.end(), [](const std::string& n) { return n.empty(); })) {
      refuse(row.line, "the header row is missing: it names no line");
    }
    if (!changed.empty()) report.changes.push_back({row.line, "header: " + changed});
  }

  // First pass: every row checked and counted; nothing is kept but the line it starts on.
  // Four bytes a row: a file of more lines could not be held in memory anyway.
  std::vector<std::uint32_t> rowLines;
  while (readRow(reader, row)) {
    if (row.line > static_cast<std::int64_t>(UINT32_MAX)) {
      refuse(row.line, "the file has too many lines");
      break;
    }
    if (!row.problem.empty()) {
      refuse(row.line, row.problem);
    } else if (row.fields.size() != columns) {
      refuse(row.line, std::to_string(row.fields.size()) + " columns, the header has " + std::to_string(columns));
    } else if (std::string p = mapRow(row, maxTextLength, "text", mapped, changed); !p.empty()) {
      refuse(row.line, p);
    } else {
      if (!changed.empty()) report.changes.push_back({row.line, changed});
      rowLines.push_back(static_cast<std::uint32_t>(row.line));
    }
  }
  if (!report.refusals.empty()) {
    // Refused anyway; the names of the sound rows are still compared, so that one run lists
    // every problem.
    std::vector<std::pair<std::string, std::int64_t>> names;
    names.reserve(rowLines.size());
    reader = rowReader(bytes, format);
    readRow(reader, row);
    std::size_t next = 0;
    while (next < rowLines.size() && readRow(reader, row)) {
      if (row.line != rowLines[next]) continue;
      ++next;
      mapRow(row, maxTextLength, "text", mapped, changed);
      names.emplace_back(mapped.texts[0], row.line);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return nameOrderLess(a.first, b.first); });
    for (std::size_t i = 1; i < names.size(); ++i) {
      if (names[i].first == names[i - 1].first) refuse(names[i].second, duplicateText(names[i].first, names[i - 1].second));
    }
    std::stable_sort(report.refusals.begin(), report.refusals.end(),
                     [](const ImportNotice& a, const ImportNotice& b) { return a.line < b.line; });
    return false;
  }

  Database fresh;
  const auto count = static_cast<std::int64_t>(rowLines.size());
  if (allocateStore(fresh, freeBytes, static_cast<std::int64_t>(columns) - 1, count - 1) != ErrorCode::none) {
    refuse(1, "not enough memory for " + std::to_string(count) + " records (KARVENTO_MEMORY)");
    return false;
  }
  fresh.lineNames = lineNames;
  // Second pass: the list's own buffer becomes the store's, and each record is packed where its
  // row stood, so the list and the database are never in memory side by side. Texts in code page
  // 437 are mostly shorter than their row; the few whose closest letters are longer ("㎯" is
  // "rads2") get a block of their own, since the next row must stay unread-over.
  adoptFileBytes(fresh, std::make_unique<std::string>(std::move(bytes)));
  char* const buffer = fresh.records.fileBytes->data();
  reader = rowReader(*fresh.records.fileBytes, format);
  const std::size_t skipped = static_cast<std::size_t>(reader.bytes.data() - buffer);  // a byte-order mark
  readRow(reader, row);
  std::string_view views[8];
  std::string_view name;
  for (std::int64_t r = 0; r < count; ++r) {
    const std::size_t start = skipped + reader.position;
    readRow(reader, row);
    mapRow(row, maxTextLength, "text", mapped, changed);
    const std::size_t end = skipped + reader.position;
    std::size_t size = 0;
    for (std::size_t l = 0; l < columns; ++l) size += mapped.texts[l].size();
    if (size > end - start) {
      for (std::size_t l = 0; l < columns; ++l) views[l] = mapped.texts[l];
      setRecordLines(fresh, r, views);
      continue;
    }
    // The row is read: its bytes take its texts, one after the other.
    char* out = buffer + start;
    for (std::size_t l = 0; l < columns; ++l) {
      std::memcpy(out, mapped.texts[l].data(), mapped.texts[l].size());
      views[l] = std::string_view(out, mapped.texts[l].size());
      out += mapped.texts[l].size();
    }
    packRecordInPlace(fresh, r, views, buffer + end, 0, name);
  }
  row = Row{};
  reader = RowReader{};

  // Name order, as the store keeps it; equal names then stand side by side.
  bool sorted = true;
  for (std::int64_t r = 1; r < count && sorted; ++r) {
    sorted = nameOrderLess(recordText(fresh, 0, r - 1), recordText(fresh, 0, r));
  }
  if (!sorted) {
    // The names looked up once: the sort compares them many times over.
    std::vector<std::string_view> names(static_cast<std::size_t>(count));
    for (std::int64_t r = 0; r < count; ++r) names[static_cast<std::size_t>(r)] = recordText(fresh, 0, r);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return nameOrderLess(names[a], names[b]); });
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (names[order[i]] != names[order[i - 1]]) continue;
      refuse(rowLines[order[i]], duplicateText(names[order[i]], rowLines[order[i - 1]]));
    }
    if (!report.refusals.empty()) {
      std::stable_sort(report.refusals.begin(), report.refusals.end(),
                       [](const ImportNotice& a, const ImportNotice& b) { return a.line < b.line; });
      return false;
    }
    // The handles themselves are put in order; the texts stay where they are.
    auto& handles = fresh.records.handles;
    handles.resize(static_cast<std::size_t>(count), nullptr);
    std::vector<char*> inOrder(handles.size());
    for (std::size_t i = 0; i < order.size(); ++i) inOrder[i] = handles[order[i]];
    handles = std::move(inOrder);
  }
  db = std::move(fresh);
  return true;
}

namespace {

void printNotices(const std::string& file, const std::vector<ImportNotice>& notices, const char* kind) {
  for (const ImportNotice& n : notices) writeMessage("%s:%lld: %s%s", file.c_str(), static_cast<long long>(n.line), kind, n.text.c_str());
}

// The password stored in the database file about to be replaced; false when it cannot be read.
bool storedPassword(DatabasePlace& place, std::string& password) {
  std::string bytes;
  if (readWholeFile(place.disk, place.name, bytes) != ErrorCode::none) return false;
  FileReader reader;
  reader.bytes = bytes;
  if (readPassword(reader) != ErrorCode::none) return false;
  password = reader.password;
  return true;
}

}  // namespace

int runImport(const ImportOptions& options) {
  DatabasePlace place;
  std::string error;
  if (!placeDatabase(options.name, place, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  const bool exists = !matchingFiles(place.disk, place.name).empty();
  if (exists && !options.force) {
    writeMessage("kvtool: %s: the database exists; --force replaces it", place.shown.c_str());
    return 1;
  }
  // Held from here to the end: no running program loads, saves over or deletes the file
  // meanwhile, and one that holds it now keeps it untouched.
  if (exists) {
    if (ErrorCode c = holdFile(place.disk, place.name); c != ErrorCode::none) {
      writeMessage("kvtool: %s: %s", place.shown.c_str(), errorText(c).c_str());
      return 1;
    }
  }
  const std::string fileShown = options.file == "-" ? "(standard input)" : options.file;
  Database db;
  {
    std::string bytes;
    if (std::string why = readInput(options.file, bytes); !why.empty()) {
      writeMessage("kvtool: %s: %s", fileShown.c_str(), why.c_str());
      return 1;
    }
    ImportReport report;
    bool ok = databaseFromSeparated(std::move(bytes), options.format, largestFreeBlock(place.disk), db, report);
    printNotices(fileShown, report.changes, "note: ");
    printNotices(fileShown, report.refusals, "");
    if (!ok) {
      writeMessage("kvtool: %s: nothing written, %zu row(s) refused", place.shown.c_str(),
                   report.refusals.size());
      return 1;
    }
  }
  // A protected database is replaced only by someone who knows its password, as in the
  // program, and the database that takes its place keeps that password and its protection.
  std::string keptPassword;
  if (exists && isReadOnly(place.disk, place.name)) {
    std::string given;
    if (!storedPassword(place, keptPassword) || keptPassword.empty()) {
      writeMessage("kvtool: %s: the file is read-only", place.shown.c_str());
      return 1;
    }
    if (!obtainPassword(options.passwordFile, "Password for " + place.shown + ": ", given, error)) {
      writeMessage("kvtool: %s: %s", place.shown.c_str(), error.c_str());
      return 1;
    }
    if (given != keptPassword) {
      writeMessage("kvtool: %s: wrong password", place.shown.c_str());
      return 1;
    }
  }
  db.password = keptPassword;
  ErrorCode c = ErrorCode::none;
  if (!keptPassword.empty()) c = setReadOnly(place.disk, place.name, false);
  // The program's own save: encoded straight into a file beside the old one, which takes the
  // old one's place only once it is whole and flushed.
  if (c == ErrorCode::none) c = storeDatabaseFile(place.disk, place.name, db);
  // Protected again, the new file or, when the write failed, the old one.
  if (!keptPassword.empty()) {
    ErrorCode p = setReadOnly(place.disk, place.name, true);
    if (c == ErrorCode::none) c = p;
  }
  if (c != ErrorCode::none) {
    writeMessage("kvtool: %s: %s", place.shown.c_str(), errorText(c).c_str());
    return 1;
  }
  return 0;
}

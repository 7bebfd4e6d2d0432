/*
 * Brings JSON, rec and vCard input to the one importer for separated rows. databaseFromInput reads
 * the whole source as UTF-8, has the format's reader make rows of it, writes these as escaped TSV
 * and gives that to databaseFromSeparated; input that is separated already goes there directly.
 * lineNamesOfFile stands apart and reads only the line names of an existing database.
 */
#include "kvtool/import_formats.h"

#include "core/file_reader.h"
#include "core/store.h"
#include "kvtool/database_file.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

// The rows in the escaped dialect, which carries any text through exactly.
std::string escapedRows(const MadeRows& rows) {
  std::string out;
  appendEscapedRow(out, rows.header);
  for (const std::vector<std::string>& r : rows.rows) appendEscapedRow(out, r);
  return out;
}

// All of the source, in UTF-8; decoded says whether it was in another charset.
bool readWhole(RowSource& source, const ImportRules& rules, std::string& text, bool& decoded, ImportReport& report) {
  while (readMore(source)) {
  }
  // A byte order mark in the input outranks the charset given in the rules.
  const std::optional<ByteOrderMark> mark = byteOrderMark(source.bytes);
  const Charset charset = mark ? mark->charset : rules.charset;
  decoded = charset != Charset::utf8;
  if (decoded) {
    if (startDecoding(source, charset, mark ? mark->length : 0)) {
      while (readMore(source)) {
      }
    } else if (source.error.empty()) {
      source.error = messageText(_("no converter from %s"), charsetShown(charset));
    }
  } else if (mark) {
    // Left in, the mark would stand before the first character the format's reader sees.
    source.bytes.erase(0, mark->length);
  }
  if (!source.error.empty()) {
    ++report.refusals;
    if (report.refused) {
      report.refused({source.errorLine != 0 ? source.errorLine : 1,
                      source.errorLine != 0 ? source.error : messageText(_("reading stopped: %s"), source.error.c_str())});
    }
    return false;
  }
  text = std::move(source.bytes);
  return true;
}

}  // namespace

bool databaseFromInput(RowSource source, const InputChoice& input, const ImportRules& rules, Database& db,
                       ImportReport& report) {
  if (input.format == InputFormat::separated) return databaseFromSeparated(std::move(source), rules, db, report);
  std::string text;
  bool decoded = false;
  if (!readWhole(source, rules, text, decoded, report)) return false;
  MadeRows rows;
  bool read = false;
  switch (input.format) {
    case InputFormat::json: read = rowsFromJson(text, rows, report); break;
    case InputFormat::rec: read = rowsFromRec(text, rows, report); break;
    case InputFormat::vcard: {
      InputChoice choice = input;
      // The text is UTF-8 by now, so input decoded from another charset counts as input whose
      // charset was given.
      choice.charsetGiven = choice.charsetGiven || decoded;
      read = rowsFromVcards(text, choice, rows, report);
      break;
    }
    case InputFormat::separated: break;
  }
  if (!read) return false;
  // Released before the rows are written out again, so that input, rows and TSV are not all held
  // at once; the rows go the same way below.
  text.clear();
  text.shrink_to_fit();
  // The caller's other rules still hold; what describes the input's form is replaced to fit the
  // TSV made here.
  ImportRules made = rules;
  made.format = Separated::tsv;
  made.escaped = true;
  made.charset = Charset::utf8;
  made.headerOfLines = true;
  made.sourceLines.clear();
  made.sourceLines.push_back(rows.headerLine);
  made.sourceLines.insert(made.sourceLines.end(), rows.lines.begin(), rows.lines.end());
  made.columnLabels = rows.labels;
  std::string bytes = escapedRows(rows);
  rows = MadeRows{};
  return databaseFromSeparated(std::move(bytes), made, db, report);
}

bool lineNamesOfFile(DatabasePlace& place, std::vector<std::string>& names, std::string& error) {
  std::string bytes;
  FileReader reader;
  if (ErrorCode c = readFileHead(place, bytes, reader, error); c != ErrorCode::none) {
    if (error.empty()) error = errorText(c);
    return false;
  }
  // Cleared only once the head has been read: on failure the caller's names stay as they were.
  names.clear();
  std::string_view line;
  for (std::int64_t l = 0; l <= reader.lastLine && readLine(reader, line); ++l) names.emplace_back(line);
  return true;
}

/*
 * Writes the records of a database to a file or standard output in the chosen layout. runExport
 * opens the database, builds a RecordFormatter and hands it from step to step: the card map, the
 * glyphs the charset lacks, the check of the records, then head, records and tail. The check uses
 * the missing glyphs, so chooseCharset comes before it, and the output is opened only after both
 * have passed. Text collects in the output's buffer, which is flushed as it fills.
 */
#include "kvtool/export.h"

#include <algorithm>
#include <cstdio>

#include "core/store.h"
#include "kvtool/database_file.h"
#include "kvtool/ldif.h"
#include "kvtool/text_forms.h"
#include "platform/codepage.h"
#include "platform/message.h"
#include "platform/name_rules.h"
#include "platform/translate.h"

namespace {

// Records named one by one before the rest are only counted: with 130 unwritable ones, 100 get a
// line each and one more line counts the other 30.
constexpr int namedAtMost = 100;

// Before anything is written: an export that reads back otherwise is no export.
bool everyRecordWritable(const RecordFormatter& f, const Database& db, const std::string& shown) {
  if (std::string why = whyLineNamesNotWritten(f); !why.empty()) {
    writeMessage(_("kvtool: %s: %s; nothing written (--encoding utf-8 writes it)"), shown.c_str(), why.c_str());
    return false;
  }
  std::int64_t unwritable = 0;
  // A record that the charset cannot write: only csv, tsv and tab are written in another
  // charset than UTF-8, and no other rule refuses one of theirs.
  const bool charset = std::find(f.missingInCharset.begin(), f.missingInCharset.end(), true) != f.missingInCharset.end();
  // Goes on after the first bad record, so that one run names them up to the limit. lastRecord is
  // the last index, not a count.
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    const std::string why = whyNotWritten(f, db, r);
    if (why.empty()) continue;
    if (++unwritable <= namedAtMost) {
      std::string name;
      appendGlyphs(name, recordText(db, 0, r));
      writeMessage(_("kvtool: %s: record %lld (\"%s\"): %s"), shown.c_str(), static_cast<long long>(r) + 1, name.c_str(),
                   why.c_str());
    }
  }
  if (unwritable == 0) return true;
  if (unwritable > namedAtMost) {
    const std::int64_t more = unwritable - namedAtMost;
    writeMessage(P_("kvtool: %s: %lld more such record", "kvtool: %s: %lld more such records", more), shown.c_str(),
                 static_cast<long long>(more));
  }
  writeMessage(charset ? _("kvtool: %s: nothing written; --encoding utf-8 writes every character")
                       : _("kvtool: %s: nothing written; csv, tsv and json write these records as they are"),
               shown.c_str());
  return false;
}

bool isCardLayout(Layout l) { return l == Layout::vcard || l == Layout::ldif || l == Layout::mutt; }

// The charset the output is written in, and which glyphs it lacks.
bool chooseCharset(const ExportOptions& options, RecordFormatter& f, Output& out) {
  if (!openEncoder(options.charset, out.encoder)) {
    writeMessage(_("kvtool: no converter to %s"), charsetShown(options.charset));
    return false;
  }
  f.charsetShown = charsetShown(options.charset);
  if (options.charset == Charset::utf8) return true;
  // A second converter for the trials, so that none of them passes through the one the output
  // uses.
  CharsetEncoder probe;
  openEncoder(options.charset, probe);
  // Each code page 437 byte is turned into its UTF-8 glyph and tried alone; a refusal marks the
  // byte as missing. Windows-1252, for one, has no place for byte 0xC4, a horizontal box line.
  for (int b = 0; b < 256; ++b) {
    std::string glyph;
    const char byte = static_cast<char>(b);
    appendGlyphs(glyph, std::string_view(&byte, 1));
    std::string converted;
    f.missingInCharset[static_cast<std::size_t>(b)] = !encodeMore(probe, glyph, converted);
  }
  return true;
}

}  // namespace

std::string linesIntoNotes(const CardMap& map) {
  std::string names;
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    if (map.fields[l] != CardField::none) continue;
    if (!names.empty()) names += ", ";
    names += noteLabel(map, l);
  }
  return names;
}

int runExport(const ExportOptions& options) {
  // The output is emptied when it is opened: a database file named by mistake would be lost.
  if (endsWithKvt(options.output)) {
    writeMessage(_("kvtool: %s: export writes no database file; import makes one"), options.output.c_str());
    return 1;
  }
  DatabasePlace place;
  Database db;
  if (!openDatabase(options.name, {options.passwordFile}, place, db)) return 1;
  const std::string title = databaseTitle(place);
  RecordFormatter f = recordFormatter(options.layout, db, title, options.separator);
  if (isCardLayout(options.layout)) {
    std::string error;
    if (!applyCardMap(options.map, f.cards, error)) {
      writeMessage("kvtool: %s: %s", place.shown.c_str(), error.c_str());
      return 2;
    }
    // The map is shown with the --map items already applied, and the command ends here before a
    // record is checked. The flush makes a failed write end in 1.
    if (options.showMap) {
      const std::string shown = describeCardMap(f.cards);
      std::fwrite(shown.data(), 1, shown.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::string notes = linesIntoNotes(f.cards); !notes.empty()) {
      writeMessage(_("kvtool: %s: note: each into a NOTE that begins with its name: %s (--show-map, --map)"),
                   place.shown.c_str(), notes.c_str());
    }
    f.ldifBase = options.ldifBase.empty() ? ldifDefaultBase(utf8FromCp437(title)) : options.ldifBase;
  }
  Output out;
  if (!chooseCharset(options, f, out)) return 1;
  if (!everyRecordWritable(f, db, place.shown)) return 1;
  std::string error;
  // Opened only now, so that a refusal above leaves an existing output file with its contents.
  if (!openOutput(options.output, out, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  // U+FEFF, written in the output's charset: UTF-16 always begins with it.
  const bool utf16 = options.charset == Charset::utf16le || options.charset == Charset::utf16be;
  // Added as UTF-8 like the rest of the buffer; in UTF-16LE these three bytes come out as FF FE.
  if (options.byteOrderMark || utf16) out.buffer += "\xEF\xBB\xBF";
  writeHead(f, out.buffer);
  for (std::int64_t r = 0; r <= db.lastRecord && !outputFailed(out); ++r) {
    writeRecord(f, db, r, out.buffer);
    flushWhenFull(out);
  }
  writeTail(f, out.buffer);
  // The loop ends early on a failed output without a message; the reason and the exit code come
  // from here.
  if (!closeOutput(out, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  return 0;
}

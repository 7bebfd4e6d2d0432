/*
 * Searches one line of each record for a text and prints the records that match. runFind turns the
 * --line value into a line index and the search text into the database's code page, then walks the
 * records in order, either jumping with firstWithPrefix or testing each with recordMatches.
 * Matches go through a RecordFormatter into the output buffer. For mutt the whole result stays in
 * that buffer until its count is known.
 */
#include "kvtool/find.h"

#include <algorithm>
#include <cstdio>

#include "core/field_limits.h"
#include "core/store.h"
#include "kvtool/database_file.h"
#include "kvtool/text_forms.h"
#include "platform/codepage.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

// Folds byte by byte in code page 437, so UTF-8 text has to be converted before it comes here.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool recordMatches(const Database& db, std::int64_t record, const FindQuery& query) {
  std::string_view text = recordText(db, query.line, record);
  if (!query.ignoreCase) {
    // An empty search text matches every record, with or without contains.
    return query.contains ? text.find(query.text) != std::string_view::npos : text.starts_with(query.text);
  }
  std::string t = folded(text);
  std::string q = folded(query.text);
  return query.contains ? t.find(q) != std::string::npos : t.starts_with(q);
}

std::int64_t lineFromOption(const Database& db, std::string_view option) {
  // A single digit in range is taken as a number, never as a name: "3" in a database of two lines
  // gives -1 even if a line is called 3. The result counts from 0, so "1" gives 0, the name line.
  if (option.size() == 1 && option[0] >= '1' && option[0] < '1' + maxLinesPerRecord) {
    std::int64_t line = option[0] - '1';
    return line <= db.lastLine ? line : -1;
  }
  ImportedText typed;
  importedText(option, typed);
  if (!typed.problem.empty()) return -1;
  const std::string wanted = folded(typed.text);
  // Of two lines whose names differ only in case, the first is taken.
  for (std::size_t l = 0; l < db.lineNames.size(); ++l) {
    if (folded(db.lineNames[l]) == wanted) return static_cast<std::int64_t>(l);
  }
  return -1;
}

int runFind(const FindOptions& options) {
  DatabasePlace place;
  Database db;
  if (!openDatabase(options.name, {options.passwordFile}, place, db)) return 2;
  std::string error;
  FindQuery query;
  query.contains = options.contains;
  query.ignoreCase = options.ignoreCase;
  if (!options.line.empty()) {
    query.line = lineFromOption(db, options.line);
    if (query.line < 0) {
      writeMessage(_("kvtool: %s: no line %s (1 to %lld or a line name)"), place.shown.c_str(), options.line.c_str(),
                   static_cast<long long>(db.lastLine) + 1);
      return 2;
    }
  }
  ImportedText typed;
  importedText(options.text, typed);
  if (!typed.problem.empty()) {
    writeMessage(_("kvtool: the search text: %s"), typed.problem.c_str());
    return 2;
  }
  query.text = std::move(typed.text);
  Output out;
  openOutput("", out, error);
  RecordFormatter f = recordFormatter(options.layout, db, databaseTitle(place));
  const bool mutt = options.layout == Layout::mutt;
  if (mutt && !applyCardMap(options.map, f.cards, error)) {
    writeMessage("kvtool: %s: %s", place.shown.c_str(), error.c_str());
    return 2;
  }
  // Without an address line the search could only come out as "no address"; this tells a missing
  // mapping (2) from a search without a match (1).
  if (mutt && std::find(f.cards.fields.begin(), f.cards.fields.end(), CardField::email) == f.cards.fields.end()) {
    writeMessage(_("kvtool: %s: no line holds e-mail addresses (--map LINE=email names one)"), place.shown.c_str());
    return 2;
  }
  writeHead(f, out.buffer);
  std::int64_t found = 0;
  const bool programSearch = !query.contains && !query.ignoreCase;
  for (std::int64_t r = 0; r <= db.lastRecord && out.error == 0; ++r) {
    // The program's own search where it is the same question.
    if (programSearch) {
      // Moves r to the next match at or after it, or past lastRecord when there is none. With
      // matches at 4 and 5, r goes from 0 to 4, then the loop's step to 5 finds that one too.
      r = firstWithPrefix(db, query.line, query.text, r);
      if (r > db.lastRecord) break;
    } else if (!recordMatches(db, r, query)) {
      continue;
    }
    // For mutt, found grows by the line ends this record added: a record that writes two addresses
    // counts as two, one that writes none as zero.
    const std::size_t before = out.buffer.size();
    writeRecord(f, db, r, out.buffer);
    if (mutt) {
      // mutt's first line says what was found: the lines wait for it.
      found += std::count(out.buffer.begin() + static_cast<std::ptrdiff_t>(before), out.buffer.end(), '\n');
      continue;
    }
    flushWhenFull(out);
    ++found;
  }
  writeTail(f, out.buffer);
  if (mutt) {
    std::string title;
    appendGlyphs(title, databaseTitle(place));
    // mutt shows it above the addresses: words for the user, in the user's language.
    const std::string said = found == 0 ? messageText(_("%s: no address"), title.c_str())
                                        : messageText(P_("%s: %lld address", "%s: %lld addresses", found), title.c_str(),
                                                      static_cast<long long>(found));
    // Putting the line in front works only because the loop never flushes for mutt: the buffer
    // still holds all of the output.
    out.buffer.insert(0, said + "\n");
  }
  if (!closeOutput(out, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 2;
  }
  return found > 0 ? 0 : 1;
}

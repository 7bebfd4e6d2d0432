#include "records/search.h"

#include <string>
#include <string_view>

#include "core/field_limits.h"
#include "platform/codepage.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/words.h"

namespace {

constexpr std::size_t nameWidth = maxLineNameLength;
constexpr std::size_t textWidth = maxTextLength;

std::string_view lineName(const Database& db, std::int64_t line) {
  const auto& names = db.lineNames;
  if (line < 0 || static_cast<std::size_t>(line) >= names.size()) return {};
  return names[static_cast<std::size_t>(line)];
}

// A line name filled with dots to 25 columns from column 2. Longer names only come from files
// made elsewhere; they are cut so that the rest of the row keeps its columns.
void writeLineName(Console& con, const Database& db, std::int64_t line) {
  std::string_view name = lineName(db, line);
  setCursor(con, cardRow(line), 2);
  writeText(con, name.substr(0, nameWidth));
  writeText(con, dotsAfter(name.size(), nameWidth));
}

// Waits for a line key; key 0 is the action's. False when key 0 leaves the selection.
bool chooseSearchLine(App& app, const SearchAction& action) {
  const char low = action.takeKeyZero != nullptr ? '0' : '1';
  for (;;) {
    const int line = readChoice(app, low, static_cast<char>('1' + app.db.lastLine), action.lineKeys);
    if (line != 0) {
      app.search.searchLine = line - 1;
      return true;
    }
    if (action.takeKeyZero == nullptr || !action.takeKeyZero(app)) return false;
  }
}

void enterSearchText(App& app) {
  SearchState& s = app.search;
  writeAt(app.console, 5, 47, "text eingeb");
  for (std::int64_t i = 0; i <= app.db.lastLine; ++i) {
    writeAt(app.console, cardRow(i), 27, ": ");
    writeText(app.console, fillDots);
  }
  writeAt(app.console, 25, 31, cp437("Alle Datensätze <CR>"));
  s.searchText = editField(app, cardRow(s.searchLine), 29, static_cast<int>(textWidth), "", false);
  clearWorkArea(app.console);
  s.scanIndex = 0;
}

// One search: every found record is shown and handed to the action, then the search goes on
// from there. A loop, so that stepping through any number of records keeps the stack flat.
// It ends only by unwinding (a new search, ESC).
[[noreturn]] void searchLoop(App& app, const SearchAction& action) {
  for (;;) {
    if (!scanRecords(app.db, app.search)) searchDoneNotice(app);
    showRecordCard(app.console, app.db, app.search.currentRecord);
    action.onRecord(app);
  }
}

}  // namespace

void selectionScreen(App& app, const SearchAction& action) {
  const Database& db = app.db;
  writeTitle(app.console, action.titleColumn, action.title);
  showFrame(app.console);
  writeAt(app.console, 5, 22, cp437("Zur Suche Datensatzzeilennummer wählen"));
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    writeLineName(app.console, db, i);
    writeText(app.console, " <" + std::to_string(i + 1) + ">");
  }
  if (action.showKeyZero != nullptr) action.showKeyZero(app);
  if (!chooseSearchLine(app, action)) {
    clearWorkArea(app.console);
    return;
  }
  enterSearchText(app);
  searchLoop(app, action);
}

void showRecords(App& app) {
  static const SearchAction showing{.title = withWord(recordWord, "anzeigen"), .onRecord = continuePrompt};
  selectionScreen(app, showing);
}

bool scanRecords(const Database& db, SearchState& s) {
  // lastRecord is read at every call: deletions during the search shorten the table.
  if (s.scanIndex > db.lastRecord) return false;
  // One pass inside the store, which knows where each record's line lies.
  s.scanIndex = firstWithPrefix(db, s.searchLine, s.searchText, s.scanIndex);
  if (s.scanIndex > db.lastRecord) return false;
  s.currentRecord = s.scanIndex;
  return true;
}

void showRecordCard(Console& con, const Database& db, std::int64_t record) {
  for (std::int64_t j = 0; j <= db.lastLine; ++j) {
    std::string_view text = recordText(db, j, record);
    writeLineName(con, db, j);
    writeText(con, ": ");
    // Texts over 50 characters (only from files made elsewhere) are cut at column 78, so that
    // the card keeps to its frame.
    writeText(con, text.substr(0, textWidth));
    writeText(con, dotsAfter(text.size(), textWidth));
  }
}

void continuePrompt(App& app) {
  showFrame(app.console);
  writeAt(app.console, 25, 25, "Neue Suche <1>  Weitersuchen <2>");
  if (readChoice(app, '1', '2') == 1) restartOperation();
  clearWorkArea(app.console);
  ++app.search.scanIndex;
}

void searchDoneNotice(App& app) {
  showFrame(app.console);
  writeAt(app.console, 13, 21, "Die gesamte " + withWord(databaseWord, "wurde durchsucht!"));
  writeAt(app.console, 25, 33, "Neue Suche <1>");
  readChoice(app, '1', '1');
  restartOperation();
}

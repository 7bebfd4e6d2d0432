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
bool chooseSearchLine(Console& con, Shell& shell, const Database& db, SearchState& s, const SearchAction& action) {
  const char low = action.takeKeyZero ? '0' : '1';
  for (;;) {
    const int line = readChoice(con, shell, low, static_cast<char>('1' + db.lastLine), action.lineKeys);
    if (line != 0) {
      s.searchLine = line - 1;
      return true;
    }
    if (!action.takeKeyZero || !action.takeKeyZero()) return false;
  }
}

void enterSearchText(Console& con, Shell& shell, const Database& db, SearchState& s) {
  writeAt(con, 5, 47, "text eingeb");
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    writeAt(con, cardRow(i), 27, ": ");
    writeText(con, fillDots);
  }
  writeAt(con, 25, 31, cp437("Alle Datensätze <CR>"));
  s.searchText = editField(con, shell, cardRow(s.searchLine), 29, static_cast<int>(textWidth), "", false);
  clearWorkArea(con);
  s.scanIndex = 0;
}

// One search: every found record is shown and handed to the action, then the search goes on
// from there. A loop, so that stepping through any number of records keeps the stack flat.
// It ends only by unwinding (a new search, ESC).
[[noreturn]] void searchLoop(Console& con, Shell& shell, const Database& db, SearchState& s,
                             const SearchAction& action) {
  for (;;) {
    if (!scanRecords(db, s)) searchDoneNotice(con, shell);
    showRecordCard(con, db, s.currentRecord);
    action.onRecord();
  }
}

}  // namespace

void selectionScreen(Console& con, Shell& shell, const Database& db, SearchState& search, const SearchAction& action) {
  writeTitle(con, action.titleColumn, action.title);
  showFrame(con);
  writeAt(con, 5, 22, cp437("Zur Suche Datensatzzeilennummer wählen"));
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    writeLineName(con, db, i);
    writeText(con, " <" + std::to_string(i + 1) + ">");
  }
  if (action.showKeyZero) action.showKeyZero();
  if (!chooseSearchLine(con, shell, db, search, action)) {
    clearWorkArea(con);
    return;
  }
  enterSearchText(con, shell, db, search);
  searchLoop(con, shell, db, search, action);
}

void showRecords(App& app, SearchState& search) {
  const SearchAction showing{.title = withWord(recordWord, "anzeigen"),
                             .onRecord = [&] { continuePrompt(app.console, app.shell, search); }};
  selectionScreen(app.console, app.shell, app.db, search, showing);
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

void continuePrompt(Console& con, Shell& shell, SearchState& search) {
  showFrame(con);
  writeAt(con, 25, 25, "Neue Suche <1>  Weitersuchen <2>");
  if (readChoice(con, shell, '1', '2') == 1) restartOperation();
  clearWorkArea(con);
  ++search.scanIndex;
}

void searchDoneNotice(Console& con, Shell& shell) {
  showFrame(con);
  writeAt(con, 13, 21, "Die gesamte " + withWord(databaseWord, "wurde durchsucht!"));
  writeAt(con, 25, 33, "Neue Suche <1>");
  readChoice(con, shell, '1', '1');
  restartOperation();
}

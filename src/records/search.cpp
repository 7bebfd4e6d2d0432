#include "records/search.h"

#include <string>
#include <string_view>

#include "core/field_limits.h"
#include "platform/codepage.h"
#include "records/delete.h"
#include "records/entry.h"
#include "records/print.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/words.h"

namespace {

constexpr std::size_t nameWidth = maxLineNameLength;
constexpr std::size_t textWidth = maxTextLength;

std::string_view lineName(const App& app, std::int64_t line) {
  const auto& names = app.db.lineNames;
  if (line < 0 || static_cast<std::size_t>(line) >= names.size()) return {};
  return names[static_cast<std::size_t>(line)];
}

// A line name filled with dots to 25 columns from column 2. Longer names only come from files
// made elsewhere; they are cut so that the rest of the row keeps its columns.
void writeLineName(App& app, std::int64_t line) {
  std::string_view name = lineName(app, line);
  setCursor(app.console, cardRow(line), 2);
  writeText(app.console, name.substr(0, nameWidth));
  writeText(app.console, dotsAfter(app, name.size(), nameWidth));
}

void writeSearchTitle(App& app) {
  const Shell& sh = app.shell;
  switch (sh.menuChoice) {
    case MenuChoice::print:
      writeTitle(app, 32, withWord(recordWord, "drucken"));
      break;
    case MenuChoice::deleteRecords:
      writeTitle(app, 32, withWord(recordWord, cp437("löschen")));
      break;
    case MenuChoice::change:
      writeTitle(app, 33, withWord(recordWord, cp437("ändern")));
      break;
    default:
      writeTitle(app, 32, withWord(recordWord, "anzeigen"));
      break;
  }
}

void showPrintOptions(App& app) {
  Console& con = app.console;
  setCursor(con, 8, 53);
  setBackground(con, app.shell.layout == PrintLayout::list ? colours::red : colours::black);
  writeText(con, "DIN A4");
  setBackground(con, colours::black);
  writeText(con, " oder ");
  setBackground(con, app.shell.layout == PrintLayout::labels ? colours::red : colours::black);
  writeText(con, "Etiketten");
  setBackground(con, colours::black);
  writeText(con, " <0>");
  setCursor(con, 10, 53);
  writeText(con, "Abstandszeilen <->,<+>:");
  writeNumber(con, app.shell.spacingLines);
  endLine(con);
}

// Waits for a line key; in print mode key 0 switches the layout and waits again. False for key
// 0 in change mode.
bool chooseSearchLine(App& app, char low) {
  Shell& sh = app.shell;
  for (;;) {
    const int line = readChoice(app, low, static_cast<char>('1' + app.db.lastLine));
    if (line != 0) {
      app.search.searchLine = line - 1;
      return true;
    }
    if (sh.menuChoice != MenuChoice::print) return false;
    sh.layout = sh.layout == PrintLayout::list ? PrintLayout::labels : PrintLayout::list;
    showPrintOptions(app);
  }
}

void enterSearchText(App& app) {
  SearchState& s = app.search;
  writeAt(app, 5, 47, "text eingeb");
  for (std::int64_t i = 0; i <= app.db.lastLine; ++i) {
    writeAt(app, cardRow(i), 27, ": ");
    writeText(app.console, fillDots);
  }
  writeAt(app, 25, 31, cp437("Alle Datensätze <CR>"));
  s.searchText = editField(app, cardRow(s.searchLine), 29, static_cast<int>(textWidth), "", false);
  clearWorkArea(app);
  s.scanIndex = 0;
}

// One search: every found record is shown and acted on by the menu choice, then the search goes
// on from there. A loop, so that stepping through any number of records keeps the stack flat.
// It ends only by unwinding (a new search, ESC).
[[noreturn]] void searchLoop(App& app) {
  for (;;) {
    if (!scanRecords(app)) searchDoneNotice(app);
    showRecordCard(app);
    switch (app.shell.menuChoice) {
      case MenuChoice::print:
        printRecord(app);
        if (app.search.searchText.empty()) {
          // Printing everything goes on by itself, without a question per record.
          clearWorkArea(app);
          ++app.search.scanIndex;
        } else {
          continuePrompt(app);
        }
        break;
      case MenuChoice::deleteRecords:
        deleteRecord(app);
        continuePrompt(app);
        break;
      case MenuChoice::change:
        editRecord(app);
        continuePrompt(app);
        break;
      default:
        continuePrompt(app);
        break;
    }
  }
}

}  // namespace

void selectionScreen(App& app) {
  Shell& sh = app.shell;
  const Database& db = app.db;
  writeSearchTitle(app);
  showFrame(app);
  writeAt(app, 5, 22, cp437("Zur Suche Datensatzzeilennummer wählen"));
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    writeLineName(app, i);
    writeText(app.console, " <" + std::to_string(i + 1) + ">");
  }
  // Changing and printing take key 0 too: the lines and password, the layout.
  char low = '1';
  if (sh.menuChoice == MenuChoice::change) {
    writeAt(app, 8, 46, "Datensatzzeilen/Passwort" + std::string(5, static_cast<char>(250)) + " <0>");
    low = '0';
  }
  if (sh.menuChoice == MenuChoice::print) {
    showPrintOptions(app);
    low = '0';
  }
  if (!chooseSearchLine(app, low)) {
    clearWorkArea(app);
    return;
  }
  enterSearchText(app);
  searchLoop(app);
}

bool scanRecords(App& app) {
  SearchState& s = app.search;
  const Database& db = app.db;
  // lastRecord is read at every call: deletions during the search shorten the table.
  if (s.scanIndex > db.lastRecord) return false;
  // One pass inside the store, which knows where each record's line lies.
  s.scanIndex = firstWithPrefix(db, s.searchLine, s.searchText, s.scanIndex);
  if (s.scanIndex > db.lastRecord) return false;
  s.currentRecord = s.scanIndex;
  return true;
}

void showRecordCard(App& app) {
  for (std::int64_t j = 0; j <= app.db.lastLine; ++j) {
    std::string_view text = recordText(app.db, j, app.search.currentRecord);
    writeLineName(app, j);
    writeText(app.console, ": ");
    // Texts over 50 characters (only from files made elsewhere) are cut at column 78, so that
    // the card keeps to its frame.
    writeText(app.console, text.substr(0, textWidth));
    writeText(app.console, dotsAfter(app, text.size(), textWidth));
  }
}

void continuePrompt(App& app) {
  showFrame(app);
  writeAt(app, 25, 25, "Neue Suche <1>  Weitersuchen <2>");
  if (readChoice(app, '1', '2') == 1) restartOperation();
  clearWorkArea(app);
  ++app.search.scanIndex;
}

void searchDoneNotice(App& app) {
  showFrame(app);
  writeAt(app, 13, 21, "Die gesamte " + withWord(databaseWord, "wurde durchsucht!"));
  writeAt(app, 25, 33, "Neue Suche <1>");
  readChoice(app, '1', '1');
  restartOperation();
}

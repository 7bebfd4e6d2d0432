// Printing one record as a DIN A4 list line by line, or as a label.
#include "records/print.h"

#include <cstdint>
#include <string>

#include "core/field_limits.h"
#include "platform/codepage.h"
#include "platform/printer.h"
#include "records/search.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/recovery.h"
#include "ui/words.h"

namespace {

// The most lines one DIN A4 sheet receives.
constexpr std::int64_t linesPerPage = 67;
// Line names are filled with dots to this width in the list layout.
constexpr std::size_t nameWidth = maxLineNameLength;

// One printing piece: handed to the printer in a single call, so that a failure leaves no
// part of it behind where the printer can help it, and "Wiederholen" prints it whole again.
void printPiece(App& app, const std::string& bytes) {
  attempt(app, [&] { return printText(app.disk.printer, app.disk.settings, bytes); });
}

// A piece that ends its line. The line end is the same CR LF that endPrintLine sends; it goes
// with the text in one call.
void printLine(App& app, std::string_view text) { printPiece(app, std::string(text) + "\r\n"); }

// The record card stays on the screen. The change of sheet sends a form feed where the user
// asked for one, before the prompt: the printer ejects the sheet that the user replaces.
void paperPrompt(App& app) {
  Shell& sh = app.shell;
  attempt(app, [&] { return endPrintSheet(app.disk.printer, app.disk.settings); });
  showFrame(app.console);
  writeAt(app.console, 5, 21, "Nach Druckvorgang neues Papier einlegen");
  endLine(app.console);
  writeAt(app.console, 25, 32, "Weiterdrucken <1>");
  endLine(app.console);
  sh.pageLines = 0;
  readChoice(app, '1', '1');
}

// The layout choice and the spacing lines beside the line keys.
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

bool switchLayout(App& app) {
  Shell& sh = app.shell;
  sh.layout = sh.layout == PrintLayout::list ? PrintLayout::labels : PrintLayout::list;
  showPrintOptions(app);
  return true;
}

void printFound(App& app) {
  printRecord(app);
  if (app.search.searchText.empty()) {
    // Printing everything goes on by itself, without a question per record.
    clearWorkArea(app.console);
    ++app.search.scanIndex;
  } else {
    continuePrompt(app);
  }
}

}  // namespace

void printRecords(App& app) {
  static const SearchAction printing{.title = withWord(recordWord, "drucken"),
                                     .showKeyZero = showPrintOptions,
                                     .takeKeyZero = switchLayout,
                                     .lineKeys = takeSpacingKey,
                                     .onRecord = printFound};
  selectionScreen(app, printing);
}

void takeSpacingKey(App& app, const Key& key) {
  Shell& sh = app.shell;
  setCursor(app.console, 10, 76);
  if (key.extended || key.none || (key.code != '+' && key.code != '-')) return;
  const int before = sh.spacingLines;
  if (key.code == '+' && sh.spacingLines < 9) ++sh.spacingLines;
  if (key.code == '-' && sh.spacingLines > 1) --sh.spacingLines;
  if (sh.spacingLines != before) {
    writeNumber(app.console, sh.spacingLines);
    endLine(app.console);
  }
}

void printRecord(App& app) {
  Shell& sh = app.shell;
  const Database& db = app.db;
  const std::int64_t record = app.search.currentRecord;
  const std::int64_t spacing = sh.spacingLines;
  const bool list = sh.layout == PrintLayout::list;

  // The record is counted first; one that would pass the sheet waits for new paper and is
  // counted again on the fresh sheet.
  for (;;) {
    sh.pageLines += spacing + db.lastLine + 1;
    if (!list || sh.pageLines - spacing <= linesPerPage) break;
    paperPrompt(app);
  }

  for (std::int64_t line = 0; line <= db.lastLine; ++line) {
    if (list) {
      const auto at = static_cast<std::size_t>(line);
      const std::string name = at < db.lineNames.size() ? db.lineNames[at] : std::string();
      printPiece(app, name + std::string(dotsAfter(name.size(), nameWidth)) + ": ");
    }
    printLine(app, recordText(db, line, record));
  }

  // The record that reaches past the sheet's last line goes without its spacing: the next
  // record starts a new sheet anyway.
  if (!list || sh.pageLines <= linesPerPage) {
    for (std::int64_t i = 0; i < spacing; ++i) attempt(app, [&] { return endPrintLine(app.disk.printer, app.disk.settings); });
  }
}

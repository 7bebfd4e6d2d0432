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
void printPiece(App& app, PrintState& print, const std::string& bytes) {
  attempt(app, [&] { return printText(print.job, app.disk.settings, bytes); });
}

// A piece that ends its line. The line end is the same CR LF that endPrintLine sends; it goes
// with the text in one call.
void printLine(App& app, PrintState& print, std::string_view text) {
  printPiece(app, print, std::string(text) + "\r\n");
}

// The record card stays on the screen. The change of sheet sends a form feed where the user
// asked for one, before the prompt: the printer ejects the sheet that the user replaces.
void paperPrompt(App& app, PrintState& print) {
  Console& con = app.console;
  attempt(app, [&] { return endPrintSheet(print.job, app.disk.settings); });
  showFrame(con);
  writeAt(con, 5, 21, "Nach Druckvorgang neues Papier einlegen");
  endLine(con);
  writeAt(con, 25, 32, "Weiterdrucken <1>");
  endLine(con);
  print.pageLines = 0;
  readChoice(con, app.shell, '1', '1');
}

// The layout choice and the spacing lines beside the line keys.
void showPrintOptions(Console& con, const PrintState& print) {
  setCursor(con, 8, 53);
  setBackground(con, print.layout == PrintLayout::list ? colours::red : colours::black);
  writeText(con, "DIN A4");
  setBackground(con, colours::black);
  writeText(con, " oder ");
  setBackground(con, print.layout == PrintLayout::labels ? colours::red : colours::black);
  writeText(con, "Etiketten");
  setBackground(con, colours::black);
  writeText(con, " <0>");
  setCursor(con, 10, 53);
  writeText(con, "Abstandszeilen <->,<+>:");
  writeNumber(con, print.spacingLines);
  endLine(con);
}

void switchLayout(Console& con, PrintState& print) {
  print.layout = print.layout == PrintLayout::list ? PrintLayout::labels : PrintLayout::list;
  showPrintOptions(con, print);
}

void printFound(App& app, SearchState& search, PrintState& print) {
  printRecord(app, print, search.currentRecord);
  if (search.searchText.empty()) {
    // Printing everything goes on by itself, without a question per record.
    clearWorkArea(app.console);
    ++search.scanIndex;
  } else {
    continuePrompt(app.console, app.shell, search);
  }
}

}  // namespace

void printRecords(App& app, SearchState& search, PrintState& print) {
  const SearchAction printing{.title = withWord(recordWord, "drucken"),
                              .showKeyZero = [&] { showPrintOptions(app.console, print); },
                              .takeKeyZero =
                                  [&] {
                                    switchLayout(app.console, print);
                                    return true;
                                  },
                              .lineKeys = [&](const Key& key) { takeSpacingKey(app.console, print, key); },
                              .onRecord = [&] { printFound(app, search, print); }};
  selectionScreen(app.console, app.shell, app.db, search, printing);
}

void takeSpacingKey(Console& con, PrintState& print, const Key& key) {
  setCursor(con, 10, 76);
  if (key.extended || key.none || (key.code != '+' && key.code != '-')) return;
  const int before = print.spacingLines;
  if (key.code == '+' && print.spacingLines < 9) ++print.spacingLines;
  if (key.code == '-' && print.spacingLines > 1) --print.spacingLines;
  if (print.spacingLines != before) {
    writeNumber(con, print.spacingLines);
    endLine(con);
  }
}

void printRecord(App& app, PrintState& print, std::int64_t record) {
  const Database& db = app.db;
  const std::int64_t spacing = print.spacingLines;
  const bool list = print.layout == PrintLayout::list;

  // The record is counted first; one that would pass the sheet waits for new paper and is
  // counted again on the fresh sheet.
  for (;;) {
    print.pageLines += spacing + db.lastLine + 1;
    if (!list || print.pageLines - spacing <= linesPerPage) break;
    paperPrompt(app, print);
  }

  for (std::int64_t line = 0; line <= db.lastLine; ++line) {
    if (list) {
      const auto at = static_cast<std::size_t>(line);
      const std::string name = at < db.lineNames.size() ? db.lineNames[at] : std::string();
      printPiece(app, print, name + std::string(dotsAfter(name.size(), nameWidth)) + ": ");
    }
    printLine(app, print, recordText(db, line, record));
  }

  // The record that reaches past the sheet's last line goes without its spacing: the next
  // record starts a new sheet anyway.
  if (!list || print.pageLines <= linesPerPage) {
    for (std::int64_t i = 0; i < spacing; ++i) attempt(app, [&] { return endPrintLine(print.job, app.disk.settings); });
  }
}

void endPrintVisit(App& app, PrintState& print) {
  // A print command that fails only at the end of its job is reported here, before the main
  // screen; "Wiederholen" prints its last sheet again. Coming here after a failed command
  // instead of repeating gives up the sheet it lost.
  forgetLostSheet(print.job);
  attempt(app, [&] { return finishPrintJob(print.job, app.disk.settings); });
  print.pageLines = 0;
}

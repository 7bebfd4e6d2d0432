#pragma once
#include "records/layer.h"

#include <cstdint>

#include "platform/printer.h"

struct App;
struct Console;
struct Key;
struct SearchState;

// How printing lays out a record: a list for DIN A4 sheets, or labels.
enum class PrintLayout { list, labels };

// What printing keeps for the whole run: the layout and the spacing lines the user chose, the
// lines counted on the sheet in the printer, and the printer job.
struct PrintState {
  PrintLayout layout = PrintLayout::list;
  int spacingLines = 1;
  std::int64_t pageLines = 0;
  PrinterJob job;
};

// The records found, printed one after the other: the selection screen with the layout (key 0)
// and the spacing lines ("+", "-").
void printRecords(App& app, SearchState& search, PrintState& print);

// "+" and "-" change the spacing lines, shown on row 10; every key read places the cursor
// there. Taken where the spacing is on the screen, and by the main menu after a visit.
void takeSpacingKey(Console& con, PrintState& print, const Key& key);

// Prints a record in the chosen layout, with the paper prompt of the list layout; returns when
// the record is printed.
void printRecord(App& app, PrintState& print, std::int64_t record);

// The end of a visit of the print choice, when the main menu shows: the job goes to the printer
// with its last sheet (finishPrintJob), and the next visit counts its lines on a sheet of its
// own.
void endPrintVisit(App& app, PrintState& print);

#pragma once
#include <cstdint>

struct App;

// The screen row of a record line on the card, for showing and for editing it.
constexpr int cardRow(std::int64_t line) { return static_cast<int>(2 * line + 8); }

// Menu choices 2, 3, 4 and 5: the line and the text to search, then the search itself. Returns
// only for key 0 in change mode, the work area cleared (the line naming follows); every other
// way out unwinds.
void selectionScreen(App& app);

// Moves scanIndex on to the first record from scanIndex whose search line begins with
// searchText and makes it currentRecord. False when the scan has passed the last record.
bool scanRecords(App& app);

// Draws the record card of currentRecord: line j on row 2j + 8, name and text filled with dots.
// Nothing else on the screen changes.
void showRecordCard(App& app);

// "Neue Suche <1>  Weitersuchen <2>": returns with scanIndex on the next record to examine;
// a new search starts the operation afresh.
void continuePrompt(App& app);

// The notice that the whole table has been searched; it leaves only for a new search or ESC.
[[noreturn]] void searchDoneNotice(App& app);

#pragma once
#include "records/layer.h"

#include <cstdint>
#include <functional>
#include <string>

#include "ui/frame.h"

struct App;
struct Console;
struct Database;
struct Shell;

// The search of the operations on records, for the whole run: the line and the text searched,
// where the scan goes on, and the record on the card.
struct SearchState {
  std::int64_t searchLine = 0;
  std::string searchText;
  std::int64_t scanIndex = 0;
  std::int64_t currentRecord = 0;
};

// The screen row of a record line on the card, for showing and for editing it.
constexpr int cardRow(std::int64_t line) { return static_cast<int>(2 * line + 8); }

// What an operation on found records hands the selection screen: its title, what key 0 does
// beside the line keys, and what it does with each record found.
struct SearchAction {
  std::string title;
  int titleColumn = 32;
  // Draws the text of key 0 on the selection screen.
  std::function<void()> showKeyZero = {};
  // Key 0, when the action has it: true to wait for a line key again, false to leave the
  // selection screen.
  std::function<bool()> takeKeyZero = {};
  KeyWatch lineKeys = {};  // the line choice's other keys
  // The record on the card: what is done with it, up to where the search goes on.
  std::function<void()> onRecord = {};
};

// The line and the text to search, then the search itself, each record found handed to the
// action. Returns only when key 0 leaves, the work area cleared; every other way out unwinds.
void selectionScreen(Console& con, Shell& shell, const Database& db, SearchState& search, const SearchAction& action);

// Shows each record found, one after the other.
void showRecords(App& app, SearchState& search);

// Moves scanIndex on to the first record from scanIndex whose search line begins with
// searchText and makes it currentRecord. False when the scan has passed the last record.
bool scanRecords(const Database& db, SearchState& search);

// Draws the card of a record: line j on row 2j + 8, name and text filled with dots. Nothing
// else on the screen changes.
void showRecordCard(Console& con, const Database& db, std::int64_t record);

// "Neue Suche <1>  Weitersuchen <2>": returns with scanIndex on the next record to examine;
// a new search starts the operation afresh.
void continuePrompt(Console& con, Shell& shell, SearchState& search);

// The notice that the whole table has been searched; it leaves only for a new search or ESC.
[[noreturn]] void searchDoneNotice(Console& con, Shell& shell);

#pragma once
#include <cstdint>
#include <string>

#include "core/store.h"
#include "platform/disk.h"
#include "terminal/console.h"

// The operations of the main menu, valued as the digit keys that choose them.
enum class MenuChoice {
  list = 0,
  enter = 1,
  show = 2,
  print = 3,
  deleteRecords = 4,
  change = 5,
  load = 6,
  deleteDatabase = 7,
  save = 8,
  create = 9,
};

// The values the shell keeps for the whole run.
struct Shell {
  MenuChoice menuChoice = MenuChoice::list;
  int escapeLevel = 0;
  int labelMode = 0;
  int spacingLines = 1;
  std::int64_t pageLines = 0;
  std::string fillDots;
  std::string listMask = "*";
  std::string recordWord;
  std::string databaseWord;
};

struct SearchState {
  std::int64_t searchLine = 0;
  std::string searchText;
  std::int64_t scanIndex = 0;
  std::int64_t currentRecord = 0;
};

struct Recovery {
  bool active = false;
};

// The one instance of everything the program holds.
struct App {
  Console console;
  DiskAndPrinter disk;
  Database db;
  SearchState search;
  Shell shell;
  Recovery recovery;
};

// The start-up values of the shell texts.
void initShell(App& app);

// Ways out of an operation. Thrown where the user decides, caught only by the main loop.
struct LeaveOperation {
  bool restart = false;  // true: run the same operation again; false: the main menu
};
struct EndProgram {};

[[noreturn]] void backToMainMenu();
[[noreturn]] void restartOperation();
// ESC inside an operation. On the recovery's own screens (escapeLevel above 1) it closes the
// recovery as well, so that the next error is taken.
[[noreturn]] void escapeToMainMenu(App& app);

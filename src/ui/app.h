#pragma once
#include <cstdint>
#include <string>

#include "core/store.h"
#include "platform/disk.h"
#include "terminal/console.h"

// The values the shell keeps for the whole run.
struct Shell {
  int menuChoice = 0;
  int escapeLevel = 0;
  char choiceLow = '0';
  char choiceHigh = '9';
  int choiceValue = 0;
  Key lastKey;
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
  // The file the unlock works on when it is not filePath (one file of a deletion mask).
  std::string unlockName;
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

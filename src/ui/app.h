#pragma once
#include "ui/layer.h"

#include "core/run_journal.h"
#include "core/store.h"
#include "platform/disk.h"
#include "platform/errors.h"
#include "terminal/console.h"

// Where the run is; what ESC and Alt-X do follows from it. Alt-X ends the program only in
// the main menu; ESC leads back to the main menu from everywhere else, and closes the recovery
// on its way. The load of a name from the command line comes before the first main menu and
// still counts as `menu`.
enum class RunMode {
  menu,
  operation,
  recovery,  // the recovery's screen for `Shell::error`
  unlock,    // the recovery asks the password of a protected file
};

// The shell's state: where the run is, and the error the recovery shows.
struct Shell {
  RunMode mode = RunMode::menu;
  ErrorCode error = ErrorCode::none;  // the one the recovery shows while it runs
};

// The recovery has taken an error and not yet handed control back.
inline bool recovering(const Shell& sh) { return sh.mode == RunMode::recovery || sh.mode == RunMode::unlock; }

// What the shell and every operation share for the whole run, one instance of each. The state
// that one operation alone keeps lives with it (records/, files/), held beside this one
// (app/program.h).
struct App {
  Console console;
  DiskAndPrinter disk;
  Database db;
  Shell shell;
  Journal journal;
};

// Ways out of an operation. Thrown where the user decides, caught only by the main loop.
struct LeaveOperation {
  bool restart = false;  // true: run the same operation again; false: the main menu
};
struct EndProgram {};

[[noreturn]] void backToMainMenu();
[[noreturn]] void restartOperation();
// ESC inside an operation. On the recovery's own screens it closes the recovery as well, so
// that the next error is taken.
[[noreturn]] void escapeToMainMenu(Shell& shell);

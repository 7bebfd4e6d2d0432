#include "app/program.h"

#include <new>

#include "app/menu.h"
#include "core/run_journal.h"
#include "files/save_load.h"
#include "platform/codepage.h"
#include "ui/app.h"
#include "ui/recovery.h"

namespace {

// Only the blank itself: a tab or other byte is part of the name.
std::string withoutLeadingBlanks(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string{} : text.substr(first);
}

}  // namespace

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    // The shell hands over UTF-8; the program's names are code page 437, converted as every
    // name from the host is.
    tail += cp437FromCommandLine(argv[i]);
  }
  return withoutLeadingBlanks(tail);
}

void runProgram(Program& program, const std::string& commandLine) {
  App& app = program.app;
  // The rescue writes files: a run that only reads leaves it to the next that writes.
  if (!app.disk.settings.readOnly) rescueLeftJournals(app.journal, app.disk.settings);
  const std::string tail = withoutLeadingBlanks(commandLine);
  enum class Next { commandLineLoad, mainMenu, operation, outOfMemory } next = Next::mainMenu;
  // The operation chosen last: "Neue Eingabe" runs it again, the main menu reads the next.
  MenuChoice choice = MenuChoice::list;
  bool menuFailed = false;  // memory ran out drawing the main menu, not in an operation
  if (!tail.empty()) {
    // A new entry after a failure is the ordinary load, with its title and dialog.
    choice = MenuChoice::load;
    clearScreen(app.console);
    next = Next::commandLineLoad;
  }
  // The one loop of the program: operations return to it, or unwind to it with a
  // LeaveOperation, so nothing nests however long the program runs.
  for (;;) {
    try {
      switch (next) {
        case Next::commandLineLoad:
          loadDatabaseFile(app, program.files, tail);
          next = Next::mainMenu;
          break;
        case Next::mainMenu:
          showMainMenu(program, choice);
          next = Next::operation;
          break;
        case Next::operation:
          runMenuChoice(program, choice);
          next = Next::mainMenu;
          break;
        case Next::outOfMemory:
          recoverFromOutOfMemory(app);
      }
    } catch (const LeaveOperation& leave) {
      next = leave.restart && !menuFailed ? Next::operation : Next::mainMenu;
      menuFailed = false;
    } catch (const EndProgram&) {
      // Alt-X leaves without saving, as the main screen's red line warns.
      dropJournal(app.journal);
      throw;
    } catch (const std::bad_alloc&) {
      // Memory ran out outside the steps that take their own failures (a dialog, the editor):
      // the recovery says so all the same, and the database is what the operation left.
      if (next != Next::outOfMemory) menuFailed = next == Next::mainMenu;
      next = Next::outOfMemory;
    }
  }
}

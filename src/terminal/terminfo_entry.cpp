// The terminal database on its own, apart from the curses backend: its header defines the
// capabilities' names (lines, columns, ...) as macros, which would take over the backend's
// names.
#include "terminal/terminfo_entry.h"

#include <unistd.h>

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace {

bool hasString(const char* name) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

}  // namespace

TerminfoEntry terminfoEntry(const char* name) {
  TerminfoEntry entry;
  int status = 0;
  // With a status to fill in, setupterm reports a terminal it does not know instead of
  // ending the program.
  if (setupterm(name, STDOUT_FILENO, &status) != OK) return entry;
  entry.found = true;
  entry.addressesCursor = hasString("cup");
  entry.setsCursorStyle = hasString("Ss");
  del_curterm(cur_term);
  return entry;
}

#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backups.h"

// Where the program's DOS-style drives, memory query and printer live on the host.
struct DiskSettings {
  // Drive letter (upper case) -> host directory. C: is "/" unless moved.
  std::map<char, std::string> drives = {{'C', "/"}};
  // Host directory that is current at start.
  std::string workingDirectory;
  // KARVENTO_MEMORY: the size largestFreeBlock reports, when set.
  std::optional<std::int64_t> memory;
  // KARVENTO_PRINTER: empty = karvento.prn in the start directory; "|cmd" = a pipe; else a path.
  std::string printer;
  bool printerUtf8 = false;  // KARVENTO_PRINTER_CHARSET=utf-8
  // KARVENTO_PRINTER_TIMEOUT (seconds): the longest the printer may take to open, to take
  // bytes or to end a job before the program reports printerTimeout.
  std::int64_t printerTimeoutMs = 5000;
  // KARVENTO_PRINTER_FORMFEED=1: a form feed for every change of sheet, so that a spooler's
  // pages are the program's sheets.
  bool printerFormFeed = false;
  // The program's own state ($XDG_STATE_HOME/karvento), a directory of the user's alone; empty:
  // none. Journals whose place beside their database another user's file takes go below it.
  std::string stateDirectory;
  // Where print commands' standard error goes, appended (printer.log in stateDirectory);
  // empty: /dev/null.
  std::string printerLog;
  // KARVENTO_BACKUP: what a save keeps of the file it replaces (platform/backups.h).
  BackupForm backup = BackupForm::simple;
  // KARVENTO_READ_ONLY=1 (or karvento -r): the run loads without taking a file and writes no
  // database, so that it may look at one that another run holds.
  bool readOnly = false;
  // Settings given in a form the program does not take, each said for the user with the
  // variable and the forms it takes. The program does not start then.
  std::vector<std::string> refused;
};

// Reads KARVENTO_DRIVES, KARVENTO_MEMORY, KARVENTO_PRINTER, KARVENTO_PRINTER_CHARSET,
// KARVENTO_PRINTER_TIMEOUT, KARVENTO_PRINTER_FORMFEED, KARVENTO_BACKUP, KARVENTO_READ_ONLY,
// XDG_STATE_HOME (or HOME) for the printer log, and the working directory.
DiskSettings settingsFromEnvironment();

// Applies a KARVENTO_DRIVES text ("A=/media/usb;D=/home/anna") to s.drives: each entry adds the
// drive or moves it; letters in either case, with or without ":"; a relative directory is taken
// below s.workingDirectory; blanks around the parts and empty entries do not count. Returns the
// entries that are no LETTER=DIRECTORY ("A:/tmp", "AB=/tmp", "Q", "F="), untouched by s.
std::vector<std::string> applyDriveList(DiskSettings& s, std::string_view list);

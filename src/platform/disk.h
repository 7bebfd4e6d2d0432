#pragma once
// The program's DOS-style drives and printer on the host, as one state of a run. This header
// brings every part of the disk with it, so that a caller needs no other:
//
//   settings.h           where drives, memory and printer are (the environment)
//   current_directory.h  the current drive and each drive's directory
//   owned_file.h         files read whole, and the database files a run owns
//   safe_write.h         replacing a file crash-safe
//   disk_listing.h       what the listing shows for a mask
//   delete_files.h       deleting what a name or mask reaches
//   read_only.h          the read-only attribute
//   backups.h            the backup copy a save keeps of the file it replaces
//   memory.h             the memory the record store may take
//   printer.h            the line printer
//   errors.h             the error numbers, and the host's errno values as them
//
// Program names (code page 437, drive and directories allowed, '\\' or '/') are resolved on the
// host by drive_names.h, which only these parts use.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/current_directory.h"
#include "platform/delete_files.h"
#include "platform/disk_listing.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/owned_file.h"
#include "platform/printer.h"
#include "platform/read_only.h"
#include "platform/safe_write.h"
#include "platform/settings.h"

struct DiskAndPrinter {
  DiskSettings settings;
  char currentDrive = 'C';
  // Per drive: the path below its root, code page 437, backslash separated, no leading or
  // trailing backslash ("" = root).
  std::map<char, std::string> currentDirs;
  // State of firstMatch / nextMatch.
  std::vector<ListedFile> matches;
  std::size_t nextMatchIndex = 0;
  PrinterJob printer;
  // The database file this run loaded or last saved (owned_file.h).
  OwnedFile owned;
  // The file the database in memory was loaded from, while a save under another name owns
  // that one: still held and checked, until another database takes the place of this one.
  OwnedFile source;
  // The file whose write protection was lifted last (setReadOnly off), and its mode before:
  // the backup that a save over it keeps is as protected as the file was.
  struct {
    FileIdentity file;
    unsigned mode = 0;
  } lifted;
};

void initDisk(DiskAndPrinter& d, DiskSettings settings);

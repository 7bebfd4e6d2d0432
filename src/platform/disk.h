#pragma once
// The program's DOS-style drives and printer on the host, as the state of a run: the settings
// (the printer's among them), the current drive and directories, the listing under way and the
// database files the run owns. The operations on it are each in a header of their own
// (current_directory.h, owned_file.h, safe_write.h, disk_listing.h, delete_files.h,
// read_only.h, memory.h); the printer takes its job and the settings (printer.h).
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/disk_listing.h"
#include "platform/file_lock.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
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
  // The database file this run loaded or last saved (owned_file.h).
  OwnedFile owned;
  // The file the database in memory was loaded from, while a save under another name owns
  // that one: still held and checked, until another database takes the place of this one.
  OwnedFile source;
  LiftedProtection lifted;  // read_only.h
};

void initDisk(DiskAndPrinter& d, DiskSettings settings);

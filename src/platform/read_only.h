#pragma once
#include <string_view>

#include "platform/errors.h"
#include "platform/file_lock.h"

struct DiskAndPrinter;

// The file whose write protection was lifted last (setReadOnly off), and its mode before: the
// backup that a save over it keeps is as protected as the file was.
struct LiftedProtection {
  FileIdentity file;
  unsigned mode = 0;
};

// The read-only attribute of one file: on takes every write permission away, off gives the
// owner's back, and remembers the mode it had (DiskAndPrinter::lifted) for the backup of a save
// that replaces the file. fileNotFound when the name reaches no regular file.
ErrorCode setReadOnly(DiskAndPrinter& d, std::string_view name, bool on);
// A regular file that its owner may not write; false for anything else, errors included.
bool isReadOnly(DiskAndPrinter& d, std::string_view name);

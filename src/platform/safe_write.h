#pragma once
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_lock.h"

struct DiskAndPrinter;

// Replacing a file, crash-safe, in three steps: prepareWrite checks the target and opens a
// locked temporary file beside it, writeMore appends bytes to it (as often as needed), and
// commitWrite flushes it and renames it over the target, which is then the owned file. A
// PreparedWrite that is dropped before its commit removes its temporary file; the target is
// untouched until the rename. Refused before anything is written: a target held by another
// process (fileInUse), the owned file changed or replaced behind the run's back (fileChanged),
// a read-only target or one that is not a regular file (fileProtected). prepareWrite also removes the
// temporary files that killed saves left beside the target, and only those: a temporary file
// is locked while it is written, so a live save is never touched.
struct PreparedWrite {
  std::string target;  // host path that the commit replaces
  std::string temp;    // host path of the temporary file
  FileLock tempFile;   // its descriptor, locked
  FileLock targetLock; // the target's lock while it is being replaced (not the owned file)
  bool committed = false;

  PreparedWrite() = default;
  PreparedWrite(const PreparedWrite&) = delete;
  PreparedWrite& operator=(const PreparedWrite&) = delete;
  ~PreparedWrite();
};
ErrorCode prepareWrite(DiskAndPrinter& d, std::string_view name, PreparedWrite& w);
ErrorCode writeMore(PreparedWrite& w, std::string_view bytes);
ErrorCode commitWrite(DiskAndPrinter& d, PreparedWrite& w);
// The three steps in one.
ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes);

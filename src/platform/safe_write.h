#pragma once
// The one place that writes files, for the program's save and for kvtool's import and export.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/backups.h"
#include "platform/errors.h"
#include "platform/file_lock.h"

struct DiskAndPrinter;

// Replacing a file, crash-safe, in three steps: prepareWrite checks the target and opens a
// locked temporary file beside it, writeMore appends bytes to it (as often as needed), and
// commitWrite flushes it and renames it over the target, which is then the owned file. A
// PreparedWrite that is dropped before its commit removes its temporary file; the target is
// untouched until the rename, and a failure of the rename's own sync puts the earlier file
// back. Refused before anything is written: a target held by another process (fileInUse), the
// owned file changed or replaced behind the run's back (fileChanged), a read-only target or one
// that is not a regular file (fileProtected), and a symbolic link of another user in a
// directory that everyone may write (foreignLink, see below). prepareWrite also removes the
// temporary files that killed writes left beside the target, and only those: a temporary file
// is locked while it is written, so a live write is never touched.
//
// The earlier file stays as a backup beside the target, in the form of the run's settings
// (KARVENTO_BACKUP): given its backup name by a hard link just before the rename, so that at
// every moment the target holds the earlier file or the new one, and from the rename on the
// backup holds the earlier one. Where no link can be made (a file system without them), the
// earlier file is renamed to the backup name after the swap; where the host cannot swap either,
// there is no backup. The backup keeps the earlier file's owner and mode, the mode it had before
// the recovery lifted its write protection included. A name in the backup's way that a save must
// not replace (anything but a file or link of the user's or of the target's owner: another
// user's file in a shared directory, a directory) refuses the write before anything is written
// (backupNameTaken); a numbered backup never replaces a name, it takes the next number.
//
// Links are followed to the file they lead to, which is replaced while the link stays; a link
// that leads nowhere is replaced itself. In a sticky directory that every user may write (/tmp,
// a shared upload folder) a link is followed only when it belongs to the user or to the
// directory's owner, as the kernel's protected_symlinks rule has it (whether or not the kernel
// is told to): another user's link there would lead the write to a file the user never named.
struct PreparedWrite {
  std::string target;  // host path that the commit replaces
  std::string temp;    // host path of the temporary file ("" when written in place)
  FileLock tempFile;   // its descriptor, locked (the device's, when written in place)
  FileLock targetLock; // the target's lock while it is being replaced (not the owned file)
  bool replaces = false;  // the target exists and is swapped out
  bool committed = false;
  BackupPlan backup;

  PreparedWrite() = default;
  PreparedWrite(const PreparedWrite&) = delete;
  PreparedWrite& operator=(const PreparedWrite&) = delete;
  ~PreparedWrite();
};

struct WriteRules {
  // The database has the password of the file it replaces, given by the user (kvtool): a
  // read-only target is replaced all the same, and the new file is read-only from its creation
  // on, so that no moment and no killed write leaves a protected database writable.
  bool passwordGiven = false;
};

ErrorCode prepareWrite(DiskAndPrinter& d, std::string_view name, PreparedWrite& w, WriteRules rules = {});
ErrorCode writeMore(PreparedWrite& w, std::string_view bytes);
// The pieces one after the other, as many as the host takes in one call.
ErrorCode writeMore(PreparedWrite& w, std::span<const std::string_view> pieces);
ErrorCode commitWrite(DiskAndPrinter& d, PreparedWrite& w);
// The three steps in one.
ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes);

// An output file named by a host path (kvtool's export -o), written as the shell's redirect
// would where a user would notice: refused where the user may not write (permissionDenied,
// root excepted, as for the shell), the earlier file's mode and owner kept, a device or pipe
// written in place. A regular file is replaced as a database is, crash-safe and by the same
// links rule, but not owned nor locked against other runs; a hard link to it is broken (its
// other names keep the earlier file).
ErrorCode prepareOutputWrite(const std::string& hostPath, PreparedWrite& w);
ErrorCode commitOutputWrite(PreparedWrite& w);

// A new file in a host directory, with `mode`, under the first name that candidate(1),
// candidate(2), ... gives that nothing has ("" ends the search): never in place of a file.
// Crash-safe as a save, by its steps and host calls: written beside under a temporary name,
// flushed, then renamed under its name without replacing. `name` gets the name it took; a
// failure of the directory's sync leaves the file there, and says so.
ErrorCode writeNewFile(const std::string& hostDir, mode_t mode, std::string_view bytes,
                       const std::function<std::string(int)>& candidate, std::string& name);

// foreignLink when a write to the named file would be refused for another user's link (see
// above), before anything reads through it; else none.
ErrorCode linkRefused(DiskAndPrinter& d, std::string_view name);

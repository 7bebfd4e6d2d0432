#pragma once
// The backup copy that a save keeps of the file it replaces, and the names such copies have.
//
// Before a write replaces a file, the earlier file stays beside it under a backup name, as GNU
// tools and editors keep theirs (their VERSION_CONTROL words): `simple` gives NAME~ (one level,
// each save replaces it), `numbered` NAME.~1~, NAME.~2~, ... (one more each save, none ever
// replaced), `existing` numbered where a numbered one exists already and simple elsewhere, `off`
// none. A backup is the earlier file itself, given one more name (a hard link, or a rename where
// links are not to be had): no byte is copied, and it keeps its mode and owner.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_lock.h"

struct DiskAndPrinter;
struct LiftedProtection;
struct WriteCalls;

enum class BackupForm { simple, numbered, existing, off };

// The form a KARVENTO_BACKUP word names, GNU's synonyms included (never, t, nil, none); none
// for a word it does not know.
std::optional<BackupForm> backupFormNamed(std::string_view word);

// The host name of the file that a backup's host name keeps ("ADRESSEN.kvt" for
// "ADRESSEN.kvt~" and "ADRESSEN.kvt.~3~"); none when the name is no backup's. number is 0
// for a simple backup.
struct BackupOf {
  std::string original;
  std::int64_t number = 0;
};
std::optional<BackupOf> backupNamed(std::string_view hostName);

// The name of the simple backup and of a numbered one of a host name.
std::string simpleBackupName(const std::string& hostName);
std::string numberedBackupName(const std::string& hostName, std::int64_t number);

// The highest number of the numbered backups of hostName in a host directory (0: none).
std::int64_t highestBackupNumber(const std::string& dir, const std::string& hostName);

// What the commit of a save keeps of the file it replaces, as the save planned it before
// anything was written.
struct BackupPlan {
  BackupForm form = BackupForm::off;  // simple or numbered once planned; off: none
  std::string path;        // the backup's host path (numbered: the one tried last)
  std::string numberedOf;  // numbered: the host path the numbers are added to
  std::int64_t number = 0; // numbered: the number of path
  // The earlier file, when its mode goes back to what it was before its write protection was
  // lifted for this save.
  int earlier = -1;
  unsigned mode = 0;
  bool made = false;       // the earlier file has the backup's name
  bool byRename = false;   // no link to be had here: the earlier file goes there after the swap
};

// The backup of an existing file at `path` (its stat st, its identity found), planned in the run's
// form before anything is written: its name, and whether that name is free to take
// (backupNameTaken when a save must not replace what holds it). A file whose write protection
// was lifted for this save gets its earlier mode back in the backup.
ErrorCode planBackup(BackupForm form, const LiftedProtection& lifted, const std::string& path, const struct stat& st,
                     const FileIdentity& found, BackupPlan& b);
// The earlier file at target given its backup name, just before the new file at temp takes the
// target's. Where the file system has no hard links, byRename says that the earlier file goes
// there after the swap (backupByRename).
ErrorCode keepBackup(const WriteCalls& host, const std::string& target, const std::string& temp, BackupPlan& b);
// The earlier file, swapped out under the temporary name, renamed to the backup's (a numbered
// one only to a free name). False when it cannot be. Needs no memory: it comes after the swap.
bool backupByRename(const WriteCalls& host, const std::string& temp, const BackupPlan& b);
// A save that did not replace the target takes back a numbered backup it made: the target
// still holds that file. A simple one has replaced the backup before it, and stays.
void dropNewBackup(const BackupPlan& b);

// Puts a backup of the file that name reaches back in its place (kvtool restore): number 0 is
// the simple backup, or the newest numbered one where there is none; N is NAME.~N~. The two
// swap their names in one step, so that what the file held stays as that backup and nothing
// is lost; a file that is gone just gets the backup's name. Refused while another process
// holds the file (fileInUse), and fileNotFound without such a backup (a regular file, never a
// link). backupPath is the backup's host path; swapped whether a file was there to swap with.
ErrorCode restoreBackup(DiskAndPrinter& d, std::string_view name, std::int64_t number, std::string& backupPath,
                        bool& swapped);

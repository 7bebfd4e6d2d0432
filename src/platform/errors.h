#pragma once

// The numbers by which every failure is reported. The recovery picks its message by them,
// so the values are fixed; where one number serves two meanings, each has its name.
enum class ErrorCode : int {
  none = 0,
  // A character the shift by the password's length would take out of 0..255.
  unshiftableCharacter = 5,
  // A call given what it cannot work with (an empty name, a reader of other bytes).
  misusedCall = 5,
  outOfMemory = 7,
  printerTimeout = 24,
  outOfPaper = 27,
  // A read or write after the file was closed.
  noFileOpen = 52,
  fileNotFound = 53,
  ioError = 57,
  diskFull = 61,
  badFileName = 64,
  // A drive letter that KARVENTO_DRIVES does not name.
  unknownDrive = 68,
  // The host refused (no permission, a read-only file system, a busy file).
  permissionDenied = 70,
  driveNotReady = 71,
  mediumError = 72,
  // "Datei geschützt": a read-only file, or something other than a file in the way.
  fileProtected = 75,
  // A password that is not the database's; shown as a protected file is.
  wrongPassword = 75,
  pathNotFound = 76,
  // Our own: a file that is not a sound database file (bad numbers, lines missing).
  damagedFile = 100,
  // Our own: a text that would not read back from the file (it holds 13, 10 once shifted).
  unstorableText = 101,
  // Our own: another run (or program) holds the file's lock.
  fileInUse = 102,
  // Our own: the file this run loaded or saved was replaced or changed by someone else.
  fileChanged = 103,
  // Our own: a symbolic link of another user in a sticky directory that every user may write,
  // which a write does not follow (the kernel's protected_symlinks rule).
  foreignLink = 104,
  // Our own: a print command ended with a status other than 0 (or by a signal).
  printCommandFailed = 105,
  // Our own: something that is not the run's own file where the run keeps or looks for one of
  // its own (a journal another user put beside a database): never read nor written.
  foreignFile = 106,
  // Our own: the backup name of a file that a save replaces holds what the save must not replace
  // (another user's file, a directory).
  backupNameTaken = 107,
};

inline int errorNumber(ErrorCode c) { return static_cast<int>(c); }

// The host errno values as the disk reports them: ENOENT is fileNotFound (the file itself; the
// callers make a missing directory pathNotFound).
ErrorCode diskErrorFromErrno(int err);
// Write errors: a missing directory is pathNotFound here, the file itself is being created.
ErrorCode writeErrorFromErrno(int err);
// A rename's errors: a directory or a file in the way of the name (EISDIR, ENOTEMPTY, EEXIST) is
// fileProtected, the rest as a write's.
ErrorCode renameErrorFromErrno(int err);

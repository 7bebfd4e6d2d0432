#pragma once

// The numbers by which every failure is reported. The recovery picks its message by them,
// so the values are fixed.
enum class ErrorCode : int {
  none = 0,
  illegalCall = 5,
  outOfMemory = 7,
  printerTimeout = 24,
  outOfPaper = 27,
  noFileOpen = 52,
  fileNotFound = 53,
  ioError = 57,
  diskFull = 61,
  badFileName = 64,
  deviceUnavailable = 68,
  permissionDenied = 70,
  driveNotReady = 71,
  mediumError = 72,
  accessRefused = 75,
  pathNotFound = 76,
  // Our own: a file that is not a sound database file (bad numbers, lines missing).
  damagedFile = 100,
  // Our own: a text that would not read back from the file (it holds 13, 10 once shifted).
  unstorableText = 101,
  // Our own: another run (or program) holds the file's lock.
  fileInUse = 102,
  // Our own: the file this run loaded or saved was replaced or changed by someone else.
  fileChanged = 103,
};

inline int errorNumber(ErrorCode c) { return static_cast<int>(c); }

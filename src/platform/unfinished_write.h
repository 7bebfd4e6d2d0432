#pragma once
// The temporary file that a crash-safe write (safe_write.h) is filling, known to a signal
// handler: a command that SIGINT, SIGTERM or SIGHUP ends removes it before it goes, instead of
// leaving a hidden file as large as its output behind.

// Set from the temporary file's creation until its rename or removal.
void noteUnfinishedWrite(const char* path);
void forgetUnfinishedWrite();

// Removes the file noted; safe inside a signal handler.
void removeUnfinishedWrite();

// SIGINT, SIGTERM and SIGHUP remove it and then end the process as they would have.
void removeUnfinishedWriteOnSignals();

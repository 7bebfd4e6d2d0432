#pragma once
// The temporary file of a crash-safe write: made beside its target, hidden, locked from its
// first moment, flushed before any name leads to it. Temporary files that killed writes left
// behind are removed when the next write in that directory makes its own, and only those: a live
// write holds its lock.
#include <string>

#include "platform/errors.h"
#include "platform/file_lock.h"

// A new temporary file in dir: its host path in temp, its locked descriptor in file.
ErrorCode makeTemporary(const std::string& dir, std::string& temp, FileLock& file);
// Its bytes on the disk. Write errors that a file system keeps until a close (NFS) come out at
// the close of a second descriptor, while the first keeps the lock.
ErrorCode flushTemporary(const FileLock& file);

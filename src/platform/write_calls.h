#pragma once
// The host calls of the crash-safe write (safe_write.h), in one table that a test can replace,
// so that each of them can be made to fail as a sick disk would. Only code sets it: there is no
// setting that reaches it.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"

struct WriteCalls {
  int (*createTemporary)(char* pattern, int flags);  // mkostemp
  ssize_t (*write)(int fd, const iovec* pieces, int count);  // writev
  int (*sync)(int fd);  // of the new file
  // Closing a second descriptor of the new file: where a file system reports write errors only
  // at a close (NFS), they come out here, while the first descriptor keeps its lock.
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to, unsigned flags);  // renameat2
  int (*link)(const char* from, const char* to);  // the backup: one more name for the earlier file
  int (*syncDirectory)(int fd);
  int (*syncJournal)(int fd);  // fdatasync: a journal's entries, in the background
};

// The calls in use; the host's own unless a test replaced them.
const WriteCalls& writeCalls();
WriteCalls hostWriteCalls();
// Puts calls in place and gives back the ones they replace.
WriteCalls replaceWriteCalls(const WriteCalls& calls);

// Every byte of the pieces, in order, through the table's write: a write cut short goes on
// where it stopped, one that was interrupted is made again. Several pieces go in one call, since
// each call has a fixed cost in the file system, as large as the copy of a small piece.
ErrorCode writeEveryPiece(int fd, std::span<const std::string_view> pieces);
inline ErrorCode writeEveryByte(int fd, std::string_view bytes) { return writeEveryPiece(fd, std::span(&bytes, 1)); }

// Syncs a directory through `sync` (the table's syncDirectory, or one taken from it before): 0,
// or the errno of a sync that failed. A directory that cannot be opened has nothing to sync
// through, and gives 0.
int syncDirectoryWith(const std::string& dir, int (*sync)(int));
// A rename in dir made durable, through the table. A file system that cannot sync a directory
// says so (EINVAL, EROFS, EBADF) and is taken at its word.
ErrorCode syncDirectory(const std::string& dir);

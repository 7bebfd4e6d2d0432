#pragma once
// Who owns a database file, for every program that writes one (karvento, kvtool).
//
// Ownership is an exclusive advisory lock (flock) held through an open descriptor of the file.
// It ends with the descriptor, and so with the process however that ends: a crashed run never
// blocks a file. On Linux flock works on NFS too. Taking a lock never waits: a file that another
// process holds is ErrorCode::fileInUse at once.
//
//   FileLock lock;
//   ErrorCode e = lockPath("/data/KUNDEN.kvt", lock);   // none, fileInUse, fileNotFound, ...
//   ...                                                 // the file is ours while `lock` lives
//   releaseLock(lock);                                  // or let it go out of scope
//
// A lock belongs to the file (the inode), not to its name. A file renamed over the name is
// another file with a lock of its own; that is why the crash-safe save locks its temporary file
// while it writes it, and owns the new file from the rename on. lockPath makes sure that the
// name still names the file it locked when it returns.
//
// Two locks of one process on one file conflict as well (flock locks open files, not
// processes): a program that holds a file asks ownsFile before it locks a name again.
#include <cstdint>
#include <string>

#include "platform/errors.h"

// What a save compares before it replaces a file it loaded or saved: the same file (device,
// inode) with the same size and modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;  // -1: no file
  std::int64_t modifiedNs = 0;

  bool operator==(const FileIdentity&) const = default;
};

inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.size >= 0 && b.size >= 0 && a.device == b.device && a.inode == b.inode;
}

// The identity of an open file or of a host path (size -1 when there is none; symbolic links
// are followed).
FileIdentity identityOf(int fd);
FileIdentity identityOfPath(const std::string& hostPath);

// An owned file: the descriptor that carries the lock, and the file's identity as it was when
// it was locked, read or last written. Moving hands the lock on; the destructor lets it go.
struct FileLock {
  int fd = -1;
  FileIdentity identity;

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();
};

inline bool isLocked(const FileLock& lock) { return lock.fd >= 0; }

// Locks the regular file at a host path. Errors: fileInUse (held by another process, or by
// another lock of this one), fileNotFound (missing, or not a regular file), else the host's
// error. The descriptor is opened for reading (for writing too where a file system, as NFS,
// locks only such descriptors); it is never inherited by commands.
ErrorCode lockPath(const std::string& hostPath, FileLock& out);

// Locks an open descriptor of a regular file (taking it over) without waiting: none or
// fileInUse. A file system that cannot lock at all counts as free.
ErrorCode lockDescriptor(int fd, FileLock& out);

// Locks an open descriptor without waiting; true only when the lock is held for certain (false
// when another holds it, and when the file system cannot lock).
bool lockHeld(int fd);

// Whether lock holds the file that identity names (the same inode).
inline bool ownsFile(const FileLock& lock, const FileIdentity& identity) {
  return isLocked(lock) && sameFile(lock.identity, identity);
}

void releaseLock(FileLock& lock);
// The same, with the lock let go at once and the descriptor closed by a thread kept for it: the
// last close of a file that a rename replaced frees its pages, tens of milliseconds for a large
// one. Without a thread to be had it is closed here.
void releaseLockAside(FileLock& lock);

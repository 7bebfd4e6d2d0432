#pragma once
// Reading files whole, and owning the database files a run loaded or saved.
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_lock.h"

struct DiskAndPrinter;

// The database file a run owns: locked, with its identity as last read or written, and its
// host path (so that a file put in its place under that name is noticed).
struct OwnedFile {
  FileLock lock;
  std::string hostPath;
  bool loaded = false;  // the database in memory was read from it
};

// Whole-file reading, without taking the file: a look at a file (the unlock reads a password).
ErrorCode readWholeFile(DiskAndPrinter& d, std::string_view name, std::string& bytes);

// Owning a file. A run owns the database file it loaded and the one it last saved (one file, or
// two after a save under another name): it holds their locks (platform/file_lock.h), so that no
// other run or program that honours them loads, saves over or deletes them meanwhile
// (fileInUse), and it remembers their identities, so that a save never replaces a file that
// changed behind its back (fileChanged). Saving to, loading and deleting an owned file itself go
// on as ever.
//
// Loading: reads the file whole through a locked descriptor into bytes; the lock and identity
// go to claim, and become the owned file with ownFile once the load has taken the database.
// A claim dropped (a load that fails) lets the file go again.
ErrorCode readOwnedFile(DiskAndPrinter& d, std::string_view name, std::string& bytes, OwnedFile& claim);
void ownFile(DiskAndPrinter& d, OwnedFile&& claim);
// Takes an existing file as the owned one without reading it (a tool that is about to replace
// it): fileInUse when another process holds it.
ErrorCode holdFile(DiskAndPrinter& d, std::string_view name);
// Lets the owned file go (another database took the place of the one in memory).
void releaseOwnedFile(DiskAndPrinter& d);

// Which of the run's owned files holds the file that identity names, if any: a file the run
// holds is never locked a second time.
OwnedFile* heldFile(DiskAndPrinter& d, const FileIdentity& identity);

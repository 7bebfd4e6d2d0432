#pragma once
// The journal's file: appended to on the key path, made durable by a thread of its own, locked
// by the run that writes it. What the entries say is core/journal.h's.
//
// A loaded or saved database's journal lies beside its file, hidden: ".KUNDEN.kvt-journal".
// A new database that has no file yet journals into the start directory, into
// ".karvento-neu-XXXXXX.kvt-journal", a name of its own per run. Neither is a name a save's
// leftover cleanup takes (".karvento-" and six letters or digits).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/file_lock.h"

struct DiskAndPrinter;
struct JournalSyncer;

struct JournalFile {
  FileLock lock;     // the descriptor, locked
  std::string path;  // host path
  std::unique_ptr<JournalSyncer> syncer;

  JournalFile();
  JournalFile(JournalFile&&) noexcept;
  JournalFile& operator=(JournalFile&&) noexcept;
  // Closes the file and leaves it where it is, made durable first: any end but a removal
  // keeps the journal for the next load.
  ~JournalFile();
};

inline bool journalOpen(const JournalFile& j) { return isLocked(j.lock); }

// The journal of the database file at a host path.
std::string journalPathBeside(const std::string& hostPath);

// The journal beside the database file that a program name reaches, if there is one: its host
// path, or "" (no file, no journal). `live`: a running program holds it.
std::string journalOf(const DiskAndPrinter& d, std::string_view name, bool& live);

// Creates the journal at path (fileInUse where one with entries lies already), with the
// database file's permissions (owner write added), locked, holding `head`.
ErrorCode beginJournal(JournalFile& j, const std::string& path, const std::string& databasePath,
                       std::string_view head);
// The same for a new database, under a fresh name in dir, readable by the owner alone.
ErrorCode beginNewDatabaseJournal(JournalFile& j, const std::string& dir, std::string_view head);
// Appends an entry: it is in the page cache when this returns, so a killed process loses
// nothing; the thread makes it durable within a moment.
ErrorCode appendJournal(JournalFile& j, std::string_view entry);
// Its changes are in a file now, or the user chose to lose them.
void removeJournal(JournalFile& j);

// A journal left behind at path, taken over (locked) with its bytes: fileNotFound when there is
// none, fileInUse when a live run holds it.
ErrorCode takeJournal(JournalFile& j, const std::string& path, std::string& bytes);
// Cuts a taken journal after its last sound entry, so that what is appended follows it.
ErrorCode cutJournal(JournalFile& j, std::size_t length);
// The new databases' journals in dir, in name order.
std::vector<std::string> newDatabaseJournals(const std::string& dir);
// The journals in dir of database files that are no longer there (deleted by the run that
// journalled them, or from outside), in name order.
std::vector<std::string> journalsWithoutFile(const std::string& dir);

// Writes a rescued database into dir as STEM.kvt, or STEM-2.kvt, STEM-3.kvt... whichever does
// not exist: never in place of a file. Written beside, flushed, then linked under its name;
// read-only (as a save leaves a protected file) when asked. `name` gets the host name.
ErrorCode writeRescueFile(const std::string& dir, const std::string& stem, std::string_view bytes, bool readOnly,
                          std::string& name);

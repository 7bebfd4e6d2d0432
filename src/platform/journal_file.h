#pragma once
// The journal's file: appended to on the key path, made durable by a thread of its own, locked
// by the run that writes it. What the entries say is core/journal.h's.
//
// A loaded or saved database's journal lies beside its file, hidden: ".KUNDEN.kvt-journal".
// A new database that has no file yet journals into the start directory, into
// ".karvento-neu-XXXXXX.kvt-journal", a name of its own per run. Neither is a name a save's
// leftover cleanup takes (".karvento-" and six letters or digits).
//
// Those are places that another user may write too (a shared directory): a journal found there
// is taken only when it is the run's own (platform/own_files.h), and anything else in its place
// is never read nor written (foreignFile). The run then journals into a directory of the user's
// alone, under a name that the database file's path gives.
#include <cstdint>
#include <functional>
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
  std::int64_t size = 0;  // as it was taken
  unsigned mode = 0600;   // its permissions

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
// Where that journal goes when another user's file takes its place: below stateDirectory, in
// a directory of the user's alone (made 0700 where it is missing, when `make`); "" where there
// is none such.
std::string journalPathElsewhere(const std::string& stateDirectory, const std::string& hostPath, bool make);

// The journal beside the database file that a program name reaches, if there is one: its host
// path, or "" (no file, no journal of the run's own). `live`: a running program holds it.
std::string journalOf(const DiskAndPrinter& d, std::string_view name, bool& live);

// Creates the journal at path (fileInUse where one with entries lies already, foreignFile where
// something not the run's own does), with the database file's permissions or stricter (owner
// write added, nobody else's), locked, holding `head`. Nothing found there is read.
ErrorCode beginJournal(JournalFile& j, const std::string& path, const std::string& databasePath,
                       std::string_view head);
// The same for a new database, under a fresh name in dir, readable by the owner alone.
ErrorCode beginNewDatabaseJournal(JournalFile& j, const std::string& dir, std::string_view head);
// Appends an entry: it is in the page cache when this returns, so a killed process loses
// nothing; the thread makes it durable within a moment.
ErrorCode appendJournal(JournalFile& j, std::string_view entry);
// Its changes are in a file now, or the user chose to lose them.
void removeJournal(JournalFile& j);

// Even after a sync lost what it was to make durable (appendJournal refuses then): the mark
// that the journal may be incomplete.
ErrorCode markJournal(JournalFile& j, std::string_view entry);

// A journal left behind at path, taken over (locked), its bytes handed to `read` in pieces, in
// order, until it returns false or the file ends: fileNotFound when there is none, fileInUse
// when a live run holds it, foreignFile when what lies there is not the run's own (it is not
// opened then). A file larger than maxBytes is taken unread: damagedFile.
ErrorCode takeJournal(JournalFile& j, const std::string& path, std::int64_t maxBytes,
                      const std::function<bool(std::string_view)>& read);
// The same, read whole.
ErrorCode takeJournal(JournalFile& j, const std::string& path, std::string& bytes);
// A taken journal that cannot be read goes aside, whole, under a name that neither a listing
// nor a load takes (".KUNDEN.kvt-journal-defekt", "...-defekt-2", ...); `name` gets it. The
// run holds it no longer.
ErrorCode moveJournalAside(JournalFile& j, std::string& name);
// Cuts a taken journal after its last sound entry, so that what is appended follows it.
ErrorCode cutJournal(JournalFile& j, std::size_t length);
// The new databases' journals in dir, in name order.
std::vector<std::string> newDatabaseJournals(const std::string& dir);
// The journals in dir of database files that are no longer there (deleted by the run that
// journalled them, or from outside), in name order.
std::vector<std::string> journalsWithoutFile(const std::string& dir);
// The journals the run kept in its own place (journalPathElsewhere) for database files of dir
// that are no longer there, in name order, each with the name of its file.
struct LeftJournal {
  std::string journal;
  std::string database;
};
std::vector<LeftJournal> journalsElsewhereWithoutFile(const std::string& stateDirectory, const std::string& dir);

// Writes a rescued database into dir as STEM.kvt, or STEM-2.kvt, STEM-3.kvt... whichever does
// not exist: never in place of a file, by the crash-safe write (platform/safe_write.h). With
// `mode` (the journal's, which had the database file's), made read-only (as a save leaves a
// protected file) when asked. `name` gets the host name.
ErrorCode writeRescueFile(const std::string& dir, const std::string& stem, std::string_view bytes, unsigned mode,
                          bool readOnly, std::string& name);

#pragma once
#include "core/layer.h"

// The run's journal: every completed change of the database in memory is appended to it before
// the screen moves on, and a journal that a run left behind comes back at the next load of its
// file, or at the start (core/journal.h its format, platform/journal_file.h its file). Here is
// decided when a journal starts and stops, where it lies, and whether one found is replayed or
// its records rescued; it draws nothing, and the main screen says what came of it.
//
// Each hook takes the journal, the database in memory, the file the run owns for it (its
// journal lies beside it) and the settings (the state directory, the start directory, the
// memory).
#include <cstdint>
#include <string>

#include "platform/journal_file.h"

struct Database;
struct DiskSettings;
struct OwnedFile;

struct Journal {
  JournalFile file;
  std::string head;     // what the file begins with, once the first change comes
  bool off = false;     // no journal until the next load, save or creation
  bool failed = false;  // it could not be created or written: said on the main screen while off
  // Another user's file (or anything not the run's own) stands in its place beside the
  // database: it goes into the state directory until the next load, save or creation.
  bool elsewhere = false;
  std::string notice;   // what the main screen says once about a journal found
};

// Record `target` placed there from `source`, or one of its lines stored (source == target).
void journalPlaced(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s,
                   std::int64_t source, std::int64_t target);
void journalRemoved(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s,
                    std::int64_t record);
// The line names or the password named anew.
void journalNamesChanged(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s);
// A database was created: the one left behind loses its journal, the new one has its own.
void journalNewDatabase(Journal& j, const Database& db, const DiskSettings& s);
// The database in memory is what its file holds now: the journal's changes are in the file.
void journalSaved(Journal& j, const Database& db, const OwnedFile& owned);
// A database was loaded in place of the one in memory, whose journal goes. A journal beside the
// file that no live run holds is replayed onto it when it began from this very file, and
// otherwise its records are rescued into a new file beside it; the notice says which.
void journalLoaded(Journal& j, Database& db, const OwnedFile& owned, const DiskSettings& s);
// The user leaves without saving (Alt-X): the changes go with the journal.
void dropJournal(Journal& j);
// At start: new databases that a run left unsaved, and the changes to database files that are
// gone since, are rescued into files in the start directory.
void rescueLeftJournals(Journal& j, const DiskSettings& s);
// What the main screen says about the journal, in code page 437, "" for nothing: the notice
// about a journal found, once; after it, on every main screen until the next load, save or
// creation, that the journal could not be created or written.
std::string takeJournalNotice(Journal& j);

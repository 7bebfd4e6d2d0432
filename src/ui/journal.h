#pragma once
#include "ui/layer.h"

// The journal's hooks: every completed change of the database in memory is appended to its
// journal before the screen moves on, and a journal that a run left behind comes back at the
// next load of its file (core/journal.h, platform/journal_file.h).
#include <cstdint>

struct App;

// Record `target` placed there from `source`, or one of its lines stored (source == target).
void journalPlaced(App& app, std::int64_t source, std::int64_t target);
void journalRemoved(App& app, std::int64_t record);
// The line names or the password named anew.
void journalNamesChanged(App& app);
// A database was created: the one left behind loses its journal, the new one has its own.
void journalNewDatabase(App& app);
// The database in memory is what its file holds now: the journal's changes are in the file.
void journalSaved(App& app);
// A database was loaded in place of the one in memory, whose journal goes. A journal beside the
// file that no live run holds is replayed onto it when it began from this very file, and
// otherwise its records are rescued into a new file beside it; the notice says which.
void journalLoaded(App& app);
// The user leaves without saving (Alt-X): the changes go with the journal.
void dropJournal(App& app);
// At start: new databases that a run left unsaved, and the changes to database files that are
// gone since, are rescued into files in the start directory.
void rescueLeftJournals(App& app);
// The notice about a journal found, on the main screen once (row 7, otherwise empty); after it,
// on every main screen until the next load, save or creation, that the journal could not be
// created or written.
void showJournalNotice(App& app);

#include "core/run_journal.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/file_writer.h"
#include "core/journal.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "platform/journal_file.h"
#include "platform/memory.h"
#include "platform/name_rules.h"
#include "platform/owned_file.h"
#include "platform/settings.h"
#include "platform/stop_request.h"

namespace {

constexpr std::size_t noticeWidth = 78;
constexpr std::string_view failedNotice = "Journal nicht schreibbar: bitte speichern";
constexpr std::string_view foreignNotice = "Fremde Datei am Platz des Journals: Journal liegt im Benutzerordner";
constexpr std::string_view foreignUnread = "Fremde Datei am Platz des Journals: nicht gelesen";
constexpr std::string_view notRescued = "Ungesicherte Änderungen konnten nicht gerettet werden";

bool hasFile(const Database& db, const OwnedFile& owned) { return !db.savedPath.empty() && !owned.hostPath.empty(); }

// From here on the changes are measured against what the file (or the empty new database) holds.
void takeAsBase(Journal& j, const Database& db, const FileIdentity& base) {
  removeJournal(j.file);
  j.off = false;
  j.failed = false;
  j.head = journalHead(db, base);
}

// The changes from here on are in memory alone, until a save: the user is told so.
void failed(Journal& j) {
  j.off = true;
  j.failed = true;
}

void say(Journal& j, const std::string& text) { j.notice = cp437(text).substr(0, noticeWidth); }

// Where the journal goes when its place is taken; `make`: its directory made where missing, for
// a journal to be written there (a look for one makes nothing).
std::string elsewhereOf(const DiskSettings& s, const std::string& hostPath, bool make) {
  return journalPathElsewhere(s.stateDirectory, hostPath, make);
}

// Said once, at the first time it is found: a notice about a journal found goes first. Without
// a place of its own the run has no journal, which the main screen says from then on.
void sayForeign(Journal& j, const OwnedFile& owned, const DiskSettings& s) {
  if (!j.elsewhere && j.notice.empty()) {
    say(j, elsewhereOf(s, owned.hostPath, true).empty() ? std::string(foreignUnread) : std::string(foreignNotice));
  }
  j.elsewhere = true;
}

// The journal of the file, beside it, or where the run keeps it when something not its own
// stands there.
ErrorCode beginFileJournal(Journal& j, const OwnedFile& owned, const DiskSettings& s) {
  const std::string& path = owned.hostPath;
  if (!j.elsewhere) {
    const ErrorCode err = beginJournal(j.file, journalPathBeside(path), path, j.head);
    if (err != ErrorCode::foreignFile) return err;
    sayForeign(j, owned, s);
  }
  const std::string elsewhere = elsewhereOf(s, path, true);
  if (elsewhere.empty()) return ErrorCode::foreignFile;
  return beginJournal(j.file, elsewhere, path, j.head);
}

void append(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s, const std::string& entry) {
  if (j.off) return;
  if (!journalOpen(j.file)) {
    if (j.head.empty() || !hasFile(db, owned)) {
      j.off = true;
      return;
    }
    if (beginFileJournal(j, owned, s) != ErrorCode::none) {
      failed(j);
      return;
    }
  }
  // A journal that cannot take an entry stays as far as it got: its entries up to here are a
  // state the database had, and the next save removes it. Nothing more goes into it but the
  // mark that it may be incomplete, for the load that finds it.
  if (appendJournal(j.file, entry) != ErrorCode::none) {
    markJournal(j.file, journalIncomplete());
    failed(j);
  }
}

std::string shownName(const std::string& host) {
  if (auto name = programName(host)) return *name;
  return foreignNameShown(host);
}

std::string shown(const std::string& host) { return utf8FromCp437(shownName(host)); }

// A journal left behind, taken and read as far as it is sound.
struct Found {
  JournalFile file;
  ReadJournal read;
  std::string bytes;       // what was read of it
  bool tooLarge = false;   // not read at all
  bool stopped = false;    // the program is to end: it stays for the next run
};

ErrorCode take(const DiskSettings& s, const std::string& path, Found& f) {
  JournalReader reader;
  const ErrorCode err = takeJournal(f.file, path, journalLimit(largestFreeBlock(s)), [&](std::string_view piece) {
    if (stopRequested()) {
      f.stopped = true;
      return false;
    }
    return reader.add(piece);
  });
  if (err == ErrorCode::damagedFile) {
    f.tooLarge = true;
    return ErrorCode::none;
  }
  if (err != ErrorCode::none) return err;
  f.read = reader.finish();
  f.bytes = reader.takeBytes();
  return ErrorCode::none;
}

// Whether bytes of the journal from `end` on would be lost with it: anything but the torn
// last line of a run that was cut off while it wrote.
bool losesBytes(const Found& f, std::size_t end) {
  if (f.tooLarge) return true;
  if (end >= static_cast<std::size_t>(f.file.size)) return false;
  const bool readToTheEnd = f.bytes.size() == static_cast<std::size_t>(f.file.size);
  return !readToTheEnd || std::string_view(f.bytes).substr(end).find('\n') != std::string_view::npos;
}

// A journal that cannot come back goes, unless bytes would be lost with it: then it is kept
// aside, and `aside` names it. false when even that failed: it stays where it is.
bool dispose(Found& f, std::size_t end, std::string& aside) {
  if (!losesBytes(f, end)) {
    removeJournal(f.file);
    return true;
  }
  return moveJournalAside(f.file, aside) == ErrorCode::none;
}

void sayKeptAside(Journal& j, const std::string& aside) {
  say(j, "Ungesicherte Änderungen beschädigt: aufbewahrt als " + shown(aside));
}

// The journal's records into a new file in dir; the journal goes once they are there.
bool rescue(const DiskSettings& s, Found& f, const std::string& dir, const std::string& stem, std::string& name) {
  Database rescued;
  bool damaged = false;
  std::string bytes;
  if (rescuedDatabase(f.read, largestFreeBlock(s), rescued, damaged, stopRequested) != ErrorCode::none ||
      encodeDatabase(rescued, bytes) != ErrorCode::none ||
      writeRescueFile(dir, stem, bytes, f.file.mode, !rescued.password.empty(), name) != ErrorCode::none) {
    return false;
  }
  std::string aside;
  dispose(f, f.read.end, aside);  // what no entry held stays aside; the notice names the rescue
  return true;
}

// A journal found with nothing to give back, or unreadable: gone, or kept aside and said.
void unreadable(Journal& j, Found& f) {
  std::string aside;
  if (!dispose(f, f.read.end, aside)) {
    say(j, std::string(notRescued));
  } else if (!aside.empty()) {
    sayKeptAside(j, aside);
  }
}

// The journal onto the file it began from; it goes on as this run's journal.
void replay(Journal& j, Database& db, const OwnedFile& owned, const DiskSettings& s, Found& f) {
  const ReplayResult r = replayJournal(f.read, db, stopRequested);
  // The program ends: the journal stays as it is for the next load, which replays it whole.
  if (r.stopped) return;
  std::string aside;
  if (losesBytes(f, r.end)) {
    // Kept whole aside; the run goes on with the entries that came back, in a journal anew.
    if (moveJournalAside(f.file, aside) != ErrorCode::none) {
      say(j, std::string(notRescued));
      failed(j);
      return;
    }
    const std::string& path = owned.hostPath;
    const std::string at = j.elsewhere ? elsewhereOf(s, path, true) : journalPathBeside(path);
    if (at.empty() || beginJournal(j.file, at, path, std::string_view(f.bytes).substr(0, r.end)) != ErrorCode::none) {
      failed(j);
    }
  } else if (cutJournal(f.file, r.end) == ErrorCode::none) {
    j.file = std::move(f.file);
  } else {
    failed(j);
  }
  if (r.applied == 0 && !aside.empty()) {
    sayKeptAside(j, aside);
  } else if (r.applied == 0) {
    say(j, r.incomplete ? "Ungesicherte Änderungen unvollständig: nichts wiederhergestellt"
                        : "Ungesicherte Änderungen beschädigt: nichts wiederhergestellt");
  } else if (!aside.empty()) {
    say(j, "Änderungen teils wiederhergestellt, Rest in " + shown(aside));
  } else if (r.damaged) {
    say(j, "Ungesicherte Änderungen bis auf einen beschädigten Rest wiederhergestellt");
  } else if (r.incomplete) {
    say(j, "Ungesicherte Änderungen wiederhergestellt, vielleicht unvollständig");
  } else {
    say(j, "Ungesicherte Änderungen wiederhergestellt");
  }
}

// The journal of the loaded file: beside it when that is the run's own, else where the run
// keeps it. fileNotFound when there is none.
ErrorCode takeFileJournal(Journal& j, const OwnedFile& owned, const DiskSettings& s, Found& f) {
  const std::string& path = owned.hostPath;
  ErrorCode err = take(s, journalPathBeside(path), f);
  if (err == ErrorCode::foreignFile) sayForeign(j, owned, s);
  if (err != ErrorCode::fileNotFound && err != ErrorCode::foreignFile) return err;
  const std::string elsewhere = elsewhereOf(s, path, false);
  return elsewhere.empty() ? ErrorCode::fileNotFound : take(s, elsewhere, f);
}

}  // namespace

void journalPlaced(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s,
                   std::int64_t source, std::int64_t target) {
  append(j, db, owned, s, journalPlacement(db, source, target));
}

void journalRemoved(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s,
                    std::int64_t record) {
  append(j, db, owned, s, journalRemoval(record));
}

void journalNamesChanged(Journal& j, const Database& db, const OwnedFile& owned, const DiskSettings& s) {
  append(j, db, owned, s, journalLineNames(db));
}

void journalNewDatabase(Journal& j, const Database& db, const DiskSettings& s) {
  takeAsBase(j, db, FileIdentity{});
  j.elsewhere = false;
  if (beginNewDatabaseJournal(j.file, s.workingDirectory, j.head) != ErrorCode::none) failed(j);
}

void journalSaved(Journal& j, const Database& db, const OwnedFile& owned) { takeAsBase(j, db, owned.lock.identity); }

void dropJournal(Journal& j) {
  removeJournal(j.file);
  j.head.clear();
}

void journalLoaded(Journal& j, Database& db, const OwnedFile& owned, const DiskSettings& s) {
  takeAsBase(j, db, owned.lock.identity);
  j.elsewhere = false;
  const std::string& path = owned.hostPath;
  Found f;
  if (path.empty() || takeFileJournal(j, owned, s, f) != ErrorCode::none || f.stopped) return;
  if (f.tooLarge || !f.read.headRead || f.read.entries.empty()) {
    unreadable(j, f);
    return;
  }
  if (!f.read.newDatabase && f.read.base == owned.lock.identity) {
    replay(j, db, owned, s, f);
    return;
  }
  // The file changed since the journal began: its records go beside it, never onto it.
  std::string name;
  if (rescue(s, f, parentDirectory(path), std::string(kvtStem(baseName(path))) + "-gerettet", name)) {
    say(j, "Datei war geändert: ungesicherte Änderungen in " + shown(name));
  } else {
    say(j, std::string(notRescued));
    failed(j);  // the journal left behind stays for a later try, in the place of this run's
  }
}

namespace {

// No load could ever reach this journal: the file it began from is gone, what was typed is not.
// Only the run's own is taken: another user's is never read.
void rescueGone(Journal& j, const DiskSettings& s, const std::string& path, const std::string& dir,
                std::string_view file) {
  Found f;
  if (take(s, path, f) != ErrorCode::none || f.stopped) return;  // a live run's, or not ours
  std::string name;
  if (f.tooLarge || !f.read.headRead || f.read.entries.empty()) {
    unreadable(j, f);
  } else if (rescue(s, f, dir, std::string(kvtStem(file)) + "-gerettet", name)) {
    say(j, "Datei fehlt: ungesicherte Änderungen in " + shown(name));
  } else {
    say(j, std::string(notRescued));
  }
}

}  // namespace

void rescueLeftJournals(Journal& j, const DiskSettings& s) {
  const std::string& dir = s.workingDirectory;
  for (const std::string& path : journalsWithoutFile(dir)) rescueGone(j, s, path, dir, databaseOfJournal(baseName(path)));
  // Also those the run kept in its own place while another user's file stood beside the file.
  for (const LeftJournal& left : journalsElsewhereWithoutFile(s.stateDirectory, dir)) {
    rescueGone(j, s, left.journal, dir, left.database);
  }
  for (const std::string& path : newDatabaseJournals(dir)) {
    Found f;
    if (take(s, path, f) != ErrorCode::none || f.stopped) continue;
    std::string name;
    if (f.tooLarge || !f.read.headRead) {
      unreadable(j, f);
    } else if (rescue(s, f, dir, "NEU-gerettet", name)) {
      say(j, "Ungesicherte neue Datenbank gerettet in " + shown(name));
    } else {
      say(j, "Ungesicherte neue Datenbank konnte nicht gerettet werden");
    }
  }
}

std::string takeJournalNotice(Journal& j) {
  // A journal that does not work is said on every main screen until it works again; a notice
  // about a journal found goes first, once.
  if (!j.notice.empty()) return std::exchange(j.notice, std::string());
  return j.failed ? std::string(failedNotice) : std::string();
}

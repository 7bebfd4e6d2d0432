#include "ui/journal.h"

#include <string>
#include <string_view>

#include "core/format.h"
#include "core/journal.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "platform/journal_file.h"
#include "platform/memory.h"
#include "platform/name_rules.h"
#include "platform/stop_request.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

constexpr std::size_t noticeWidth = 78;
constexpr std::string_view failedNotice = "Journal nicht schreibbar: bitte speichern";
constexpr std::string_view foreignNotice = "Fremde Datei am Platz des Journals: Journal liegt im Benutzerordner";
constexpr std::string_view foreignUnread = "Fremde Datei am Platz des Journals: nicht gelesen";
constexpr std::string_view notRescued = "Ungesicherte Änderungen konnten nicht gerettet werden";

bool hasFile(const App& app) { return !app.db.savedPath.empty() && !app.disk.owned.hostPath.empty(); }

// From here on the changes are measured against what the file (or the empty new database) holds.
void takeAsBase(App& app, const FileIdentity& base) {
  removeJournal(app.journal.file);
  app.journal.off = false;
  app.journal.failed = false;
  app.journal.head = journalHead(app.db, base);
}

// The changes from here on are in memory alone, until a save: the user is told so.
void failed(App& app) {
  app.journal.off = true;
  app.journal.failed = true;
}

void say(App& app, const std::string& text) {
  app.journal.notice = cp437(text).substr(0, noticeWidth);
}

// Where the journal goes when its place is taken; `make`: its directory made where missing, for
// a journal to be written there (a look for one makes nothing).
std::string elsewhereOf(const App& app, const std::string& hostPath, bool make) {
  return journalPathElsewhere(app.disk.settings.stateDirectory, hostPath, make);
}

// Said once, at the first time it is found: a notice about a journal found goes first. Without
// a place of its own the run has no journal, which the main screen says from then on.
void sayForeign(App& app) {
  if (!app.journal.elsewhere && app.journal.notice.empty()) {
    say(app, elsewhereOf(app, app.disk.owned.hostPath, true).empty() ? std::string(foreignUnread)
                                                                     : std::string(foreignNotice));
  }
  app.journal.elsewhere = true;
}

// The journal of the file, beside it, or where the run keeps it when something not its own
// stands there.
ErrorCode beginFileJournal(App& app) {
  Journal& j = app.journal;
  const std::string& path = app.disk.owned.hostPath;
  if (!j.elsewhere) {
    const ErrorCode err = beginJournal(j.file, journalPathBeside(path), path, j.head);
    if (err != ErrorCode::foreignFile) return err;
    sayForeign(app);
  }
  const std::string elsewhere = elsewhereOf(app, path, true);
  if (elsewhere.empty()) return ErrorCode::foreignFile;
  return beginJournal(j.file, elsewhere, path, j.head);
}

void append(App& app, const std::string& entry) {
  Journal& j = app.journal;
  if (j.off) return;
  if (!journalOpen(j.file)) {
    if (j.head.empty() || !hasFile(app)) {
      j.off = true;
      return;
    }
    if (beginFileJournal(app) != ErrorCode::none) {
      failed(app);
      return;
    }
  }
  // A journal that cannot take an entry stays as far as it got: its entries up to here are a
  // state the database had, and the next save removes it. Nothing more goes into it but the
  // mark that it may be incomplete, for the load that finds it.
  if (appendJournal(j.file, entry) != ErrorCode::none) {
    markJournal(j.file, journalIncomplete());
    failed(app);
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

ErrorCode take(App& app, const std::string& path, Found& f) {
  JournalReader reader;
  const ErrorCode err = takeJournal(f.file, path, journalLimit(largestFreeBlock(app.disk.settings)), [&](std::string_view piece) {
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

void sayKeptAside(App& app, const std::string& aside) {
  say(app, "Ungesicherte Änderungen beschädigt: aufbewahrt als " + shown(aside));
}

// The journal's records into a new file in dir; the journal goes once they are there.
bool rescue(App& app, Found& f, const std::string& dir, const std::string& stem, std::string& name) {
  Database rescued;
  bool damaged = false;
  std::string bytes;
  if (rescuedDatabase(f.read, largestFreeBlock(app.disk.settings), rescued, damaged, stopRequested) != ErrorCode::none ||
      encodeDatabase(rescued, bytes) != ErrorCode::none ||
      writeRescueFile(dir, stem, bytes, f.file.mode, !rescued.password.empty(), name) != ErrorCode::none) {
    return false;
  }
  std::string aside;
  dispose(f, f.read.end, aside);  // what no entry held stays aside; the notice names the rescue
  return true;
}

// A journal found with nothing to give back, or unreadable: gone, or kept aside and said.
void unreadable(App& app, Found& f) {
  std::string aside;
  if (!dispose(f, f.read.end, aside)) {
    say(app, std::string(notRescued));
  } else if (!aside.empty()) {
    sayKeptAside(app, aside);
  }
}

// The journal onto the file it began from; it goes on as this run's journal.
void replay(App& app, Found& f) {
  const ReplayResult r = replayJournal(f.read, app.db, stopRequested);
  // The program ends: the journal stays as it is for the next load, which replays it whole.
  if (r.stopped) return;
  std::string aside;
  if (losesBytes(f, r.end)) {
    // Kept whole aside; the run goes on with the entries that came back, in a journal anew.
    if (moveJournalAside(f.file, aside) != ErrorCode::none) {
      say(app, std::string(notRescued));
      failed(app);
      return;
    }
    const std::string& path = app.disk.owned.hostPath;
    const std::string at = app.journal.elsewhere ? elsewhereOf(app, path, true) : journalPathBeside(path);
    if (at.empty() || beginJournal(app.journal.file, at, path, std::string_view(f.bytes).substr(0, r.end)) != ErrorCode::none) {
      failed(app);
    }
  } else if (cutJournal(f.file, r.end) == ErrorCode::none) {
    app.journal.file = std::move(f.file);
  } else {
    failed(app);
  }
  if (r.applied == 0 && !aside.empty()) {
    sayKeptAside(app, aside);
  } else if (r.applied == 0) {
    say(app, r.incomplete ? "Ungesicherte Änderungen unvollständig: nichts wiederhergestellt"
                          : "Ungesicherte Änderungen beschädigt: nichts wiederhergestellt");
  } else if (!aside.empty()) {
    say(app, "Änderungen teils wiederhergestellt, Rest in " + shown(aside));
  } else if (r.damaged) {
    say(app, "Ungesicherte Änderungen bis auf einen beschädigten Rest wiederhergestellt");
  } else if (r.incomplete) {
    say(app, "Ungesicherte Änderungen wiederhergestellt, vielleicht unvollständig");
  } else {
    say(app, "Ungesicherte Änderungen wiederhergestellt");
  }
}

// The journal of the loaded file: beside it when that is the run's own, else where the run
// keeps it. fileNotFound when there is none.
ErrorCode takeFileJournal(App& app, Found& f) {
  const std::string& path = app.disk.owned.hostPath;
  ErrorCode err = take(app, journalPathBeside(path), f);
  if (err == ErrorCode::foreignFile) sayForeign(app);
  if (err != ErrorCode::fileNotFound && err != ErrorCode::foreignFile) return err;
  const std::string elsewhere = elsewhereOf(app, path, false);
  return elsewhere.empty() ? ErrorCode::fileNotFound : take(app, elsewhere, f);
}

}  // namespace

void journalPlaced(App& app, std::int64_t source, std::int64_t target) {
  append(app, journalPlacement(app.db, source, target));
}

void journalRemoved(App& app, std::int64_t record) { append(app, journalRemoval(record)); }

void journalNamesChanged(App& app) { append(app, journalLineNames(app.db)); }

void journalNewDatabase(App& app) {
  takeAsBase(app, FileIdentity{});
  app.journal.elsewhere = false;
  if (beginNewDatabaseJournal(app.journal.file, app.disk.settings.workingDirectory, app.journal.head) !=
      ErrorCode::none) {
    failed(app);
  }
}

void journalSaved(App& app) { takeAsBase(app, app.disk.owned.lock.identity); }

void dropJournal(App& app) {
  removeJournal(app.journal.file);
  app.journal.head.clear();
}

void journalLoaded(App& app) {
  takeAsBase(app, app.disk.owned.lock.identity);
  app.journal.elsewhere = false;
  const std::string& path = app.disk.owned.hostPath;
  Found f;
  if (path.empty() || takeFileJournal(app, f) != ErrorCode::none || f.stopped) return;
  if (f.tooLarge || !f.read.headRead || f.read.entries.empty()) {
    unreadable(app, f);
    return;
  }
  if (!f.read.newDatabase && f.read.base == app.disk.owned.lock.identity) {
    replay(app, f);
    return;
  }
  // The file changed since the journal began: its records go beside it, never onto it.
  std::string name;
  if (rescue(app, f, parentDirectory(path), std::string(kvtStem(baseName(path))) + "-gerettet", name)) {
    say(app, "Datei war geändert: ungesicherte Änderungen in " + shown(name));
  } else {
    say(app, std::string(notRescued));
    failed(app);  // the journal left behind stays for a later try, in the place of this run's
  }
}

void rescueLeftJournals(App& app) {
  const std::string& dir = app.disk.settings.workingDirectory;
  // No load could ever reach these: the file they began from is gone, what was typed is not.
  // Only the run's own are taken: another user's are never read.
  for (const std::string& path : journalsWithoutFile(dir)) {
    Found f;
    if (take(app, path, f) != ErrorCode::none || f.stopped) continue;  // a live run's, or not ours
    std::string name;
    if (f.tooLarge || !f.read.headRead || f.read.entries.empty()) {
      unreadable(app, f);
    } else if (rescue(app, f, dir, std::string(kvtStem(databaseOfJournal(baseName(path)))) + "-gerettet", name)) {
      say(app, "Datei fehlt: ungesicherte Änderungen in " + shown(name));
    } else {
      say(app, std::string(notRescued));
    }
  }
  for (const std::string& path : newDatabaseJournals(dir)) {
    Found f;
    if (take(app, path, f) != ErrorCode::none || f.stopped) continue;
    std::string name;
    if (f.tooLarge || !f.read.headRead) {
      unreadable(app, f);
    } else if (rescue(app, f, dir, "NEU-gerettet", name)) {
      say(app, "Ungesicherte neue Datenbank gerettet in " + shown(name));
    } else {
      say(app, "Ungesicherte neue Datenbank konnte nicht gerettet werden");
    }
  }
}

void showJournalNotice(App& app) {
  std::string& notice = app.journal.notice;
  // A journal that does not work is said on every main screen until it works again; a notice
  // about a journal found goes first, once.
  const std::string shownText = !notice.empty() ? notice : app.journal.failed ? std::string(failedNotice) : "";
  if (shownText.empty()) return;
  Console& con = app.console;
  setForeground(con, colours::red);
  writeAt(con, 7, centredColumn(shownText.size()), shownText);
  endLine(con);
  setForeground(con, colours::lightGrey);
  notice.clear();
}

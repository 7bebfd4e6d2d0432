#include "ui/journal.h"

#include <string>
#include <string_view>

#include "core/format.h"
#include "core/journal.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "platform/journal_file.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

constexpr std::size_t noticeWidth = 78;
constexpr std::string_view failedNotice = "Journal nicht schreibbar: bitte speichern";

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

void append(App& app, const std::string& entry) {
  Journal& j = app.journal;
  if (j.off) return;
  if (!journalOpen(j.file)) {
    if (j.head.empty() || !hasFile(app)) {
      j.off = true;
      return;
    }
    const std::string& path = app.disk.owned.hostPath;
    if (beginJournal(j.file, journalPathBeside(path), path, j.head) != ErrorCode::none) {
      failed(app);
      return;
    }
  }
  // A journal that cannot take an entry stays as far as it got: its entries up to here are a
  // state the database had, and the next save removes it. Nothing more goes into it.
  if (appendJournal(j.file, entry) != ErrorCode::none) failed(app);
}

void say(App& app, const std::string& text) {
  app.journal.notice = cp437(text).substr(0, noticeWidth);
}

std::string shownName(const std::string& host) {
  if (auto name = programName(host)) return *name;
  return foreignNameShown(host);
}

std::string baseName(const std::string& hostPath) { return hostPath.substr(hostPath.rfind('/') + 1); }
std::string directoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// The journal's records into a new file in dir; the journal goes once they are there.
bool rescue(App& app, JournalFile& taken, const ReadJournal& read, const std::string& dir, const std::string& stem,
            std::string& name) {
  Database rescued;
  bool damaged = false;
  std::string bytes;
  if (rescuedDatabase(read, largestFreeBlock(app.disk), rescued, damaged) != ErrorCode::none ||
      encodeDatabase(rescued, bytes) != ErrorCode::none ||
      writeRescueFile(dir, stem, bytes, !rescued.password.empty(), name) != ErrorCode::none) {
    return false;
  }
  removeJournal(taken);
  return true;
}

}  // namespace

void journalPlaced(App& app, std::int64_t source, std::int64_t target) {
  append(app, journalPlacement(app.db, source, target));
}

void journalRemoved(App& app, std::int64_t record) { append(app, journalRemoval(record)); }

void journalNamesChanged(App& app) { append(app, journalLineNames(app.db)); }

void journalNewDatabase(App& app) {
  takeAsBase(app, FileIdentity{});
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
  const std::string& path = app.disk.owned.hostPath;
  JournalFile taken;
  std::string bytes;
  if (path.empty() || takeJournal(taken, journalPathBeside(path), bytes) != ErrorCode::none) return;
  const ReadJournal read = readJournal(bytes);
  if (!read.headRead || read.entries.empty()) {
    removeJournal(taken);  // nothing in it that could come back
    return;
  }
  if (!read.newDatabase && read.base == app.disk.owned.lock.identity) {
    const ReplayResult r = replayJournal(read, app.db);
    if (r.applied == 0) {
      say(app, "Ungesicherte Änderungen beschädigt: nichts wiederhergestellt");
    } else if (r.damaged) {
      say(app, "Ungesicherte Änderungen bis auf einen beschädigten Rest wiederhergestellt");
    } else {
      say(app, "Ungesicherte Änderungen wiederhergestellt");
    }
    // It goes on as this run's journal, from its last sound entry.
    if (cutJournal(taken, r.end) == ErrorCode::none) {
      app.journal.file = std::move(taken);
    } else {
      failed(app);
    }
    return;
  }
  // The file changed since the journal began: its records go beside it, never onto it.
  std::string stem = baseName(path);
  if (stem.size() > 4 && stem.ends_with(".kvt")) stem.resize(stem.size() - 4);
  std::string name;
  if (rescue(app, taken, read, directoryOf(path), stem + "-gerettet", name)) {
    say(app, "Datei war geändert: ungesicherte Änderungen in " + utf8FromCp437(shownName(name)));
  } else {
    say(app, "Ungesicherte Änderungen konnten nicht gerettet werden");
    failed(app);  // the journal left behind stays for a later try, in the place of this run's
  }
}

void rescueLeftJournals(App& app) {
  const std::string& dir = app.disk.settings.workingDirectory;
  // No load could ever reach these: the file they began from is gone, what was typed is not.
  for (const std::string& path : journalsWithoutFile(dir)) {
    JournalFile taken;
    std::string bytes;
    if (takeJournal(taken, path, bytes) != ErrorCode::none) continue;  // a live run's
    const ReadJournal read = readJournal(bytes);
    std::string stem = baseName(path).substr(1);
    stem.resize(stem.size() - std::string_view(".kvt-journal").size());
    std::string name;
    if (!read.headRead || read.entries.empty()) {
      removeJournal(taken);
    } else if (rescue(app, taken, read, dir, stem + "-gerettet", name)) {
      say(app, "Datei fehlt: ungesicherte Änderungen in " + utf8FromCp437(shownName(name)));
    } else {
      say(app, "Ungesicherte Änderungen konnten nicht gerettet werden");
    }
  }
  for (const std::string& path : newDatabaseJournals(dir)) {
    JournalFile taken;
    std::string bytes;
    if (takeJournal(taken, path, bytes) != ErrorCode::none) continue;  // a live run's
    const ReadJournal read = readJournal(bytes);
    std::string name;
    if (!read.headRead) {
      removeJournal(taken);
    } else if (rescue(app, taken, read, dir, "NEU-gerettet", name)) {
      say(app, "Ungesicherte neue Datenbank gerettet in " + utf8FromCp437(shownName(name)));
    } else {
      say(app, "Ungesicherte neue Datenbank konnte nicht gerettet werden");
    }
  }
}

void showJournalNotice(App& app) {
  std::string& notice = app.journal.notice;
  // A journal that does not work is said on every main screen until it works again; a notice
  // about a journal found goes first, once.
  const std::string shown = !notice.empty() ? notice : app.journal.failed ? std::string(failedNotice) : "";
  if (shown.empty()) return;
  Console& con = app.console;
  setForeground(con, colours::red);
  writeAt(con, 7, centredColumn(shown.size()), shown);
  endLine(con);
  setForeground(con, colours::lightGrey);
  notice.clear();
}

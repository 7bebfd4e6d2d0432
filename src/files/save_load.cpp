// Saving and loading the database file, also the load of a name given on the command line.
#include "files/save_load.h"

#include <future>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "core/file_load.h"
#include "core/file_reader.h"
#include "core/file_writer.h"
#include "core/run_journal.h"
#include "files/dialog.h"
#include "files/file_state.h"
#include "platform/codepage.h"
#include "platform/host_signals.h"
#include "platform/memory.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/words.h"
#include "ui/recovery.h"

namespace {

// The password of a protected file, asked before anything of the file is taken over.
void askPassword(App& app, const std::string& stored) {
  showFrame(app.console);
  const std::string entered = enterPassword(app.console, app.shell);
  // Its own step: "Wiederholen" shows the refusal again, it does not ask again.
  attempt(app, [&] { return entered == stored ? ErrorCode::none : ErrorCode::wrongPassword; });
}

// The first run of a load's two decoding steps, made on a thread of its own while a protected
// file's password is typed: a person takes seconds over it, and the decode of a large file as
// long as its reading. Nothing of it is looked at before the password is right; the steps'
// first verdicts are then the ones it gave, and a repeat runs a step as before.
struct DecodeAside {
  std::future<void> done;
  bool started = false;
  ErrorCode allocated = ErrorCode::none;
  ErrorCode read = ErrorCode::none;  // run only when the store was made

  void start(FileReader& reader, std::string& bytes, Database& fresh, std::int64_t freeBytes) {
    const ProgramSignalsBlocked quiet;  // for the thread's whole life: a helper takes none
    try {
      done = std::async(std::launch::async, [this, &reader, &bytes, &fresh, freeBytes] {
        allocated = verdictOf([&] { return allocateStore(fresh, freeBytes, reader.lastLine, reader.lastRecord); });
        if (allocated != ErrorCode::none) return;
        read = verdictOf([&] { return readContentsInPlace(reader, bytes, fresh); });
      });
      started = true;
    } catch (const std::system_error&) {
      // no thread to be had: the steps run after the password, as they would without one
    }
  }
  // Memory that runs out inside a step is that step failing, as in attempt.
  template <typename Step>
  static ErrorCode verdictOf(Step step) {
    try {
      return step();
    } catch (const std::bad_alloc&) {
      return ErrorCode::outOfMemory;
    }
  }
};

}  // namespace

void saveDatabase(App& app) {
  writeTitle(app.console, 31, withWord(databaseWord, "speichern"));
  std::string name = selectFile(app, app.db.filePath);
  app.db.filePath = name + ".kvt";
  writeDatabaseFile(app);
}

void writeDatabaseFile(App& app) {
  Database& db = app.db;
  // One step from the checks to the rename: the file is encoded in pieces straight into a new
  // file beside the old one, flushed, and only then put in its place, so a failure, a text that
  // cannot be stored, or ESC never costs the earlier file. A file held by another run, or
  // changed since this run loaded or saved it, is refused before anything is written. A
  // fileProtected from the check lets the recovery unlock the file and repeat this write;
  // "Wiederholen" after any other failure writes the whole file again.
  attempt(app, [&] { return storeDatabaseFile(app.disk, db.filePath, db); }, UnlockTarget{db.filePath});
  db.savedPath = db.filePath;
  db.dirty = false;
  journalSaved(app.journal, db, app.disk.owned);
  if (!db.password.empty()) {
    attempt(app, [&] { return setReadOnly(app.disk, db.filePath, true); });
  }
}

void loadDatabase(App& app, FileState& files) {
  writeTitle(app.console, 33, withWord(databaseWord, "laden"));
  std::string name = selectFile(app, app.db.filePath);
  loadDatabaseFile(app, files, name);
}

// All or nothing: the file is read whole and decoded into a database of its own, which takes
// the place of the one in memory only when every line of the file was sound. A damaged file,
// a wrong password or a lack of memory leave the database in memory as it was.
void loadDatabaseFile(App& app, FileState& files, const std::string& name) {
  // Set before the file is opened: the next dialog offers the name even when the load fails.
  app.db.filePath = name + ".kvt";
  std::string bytes;
  // Read under the file's lock, which the run keeps once the load has taken the database;
  // a load that fails lets the file go again.
  OwnedFile claim;
  // A run that only reads takes no lock, so that it may look at a file another run holds.
  const bool readOnly = app.disk.settings.readOnly;
  attempt(app, [&] {
    return readOnly ? readWholeFile(app.disk, app.db.filePath, bytes)
                    : readOwnedFile(app.disk, app.db.filePath, bytes, claim);
  });
  // A file edited on Unix is read as the file it was. A step of its own: the copy with CR LF
  // needs memory, and bytes stay as they were until it is made.
  attempt(app, [&] {
    takeUnixLineEnds(bytes);
    return ErrorCode::none;
  });
  FileReader reader;
  reader.bytes = bytes;
  attempt(app, [&] { return readPassword(reader); });
  // The whole file is checked before its password is asked: a damaged one is said to be so.
  attempt(app, [&] { return readCounts(reader); });
  Database fresh;
  // Declared after what its thread works on, so that it goes first: when ESC leaves the
  // password prompt, its future waits for the thread before the reader and the store go.
  DecodeAside aside;
  if (!reader.password.empty()) {
    const std::string stored = reader.password;
    aside.start(reader, bytes, fresh, largestFreeBlock(app.disk.settings));
    askPassword(app, stored);
    if (aside.started) aside.done.get();
  }
  bool firstRun = aside.started;
  attempt(app, [&] {
    if (std::exchange(firstRun, false)) return aside.allocated;
    return allocateStore(fresh, largestFreeBlock(app.disk.settings), reader.lastLine, reader.lastRecord);
  });
  // The texts stay in the file's buffer, which the store takes.
  bool readBefore = aside.started && aside.allocated == ErrorCode::none;
  attempt(app, [&] {
    if (std::exchange(readBefore, false)) return aside.read;
    return readContentsInPlace(reader, bytes, fresh);
  });
  reader.bytes = {};
  std::string().swap(bytes);
  fresh.filePath = app.db.filePath;
  fresh.savedPath = fresh.filePath;
  fresh.dirty = false;
  app.db = std::move(fresh);
  if (readOnly) {
    // Nothing is journalled, nor replayed: a journal beside the file is its writer's.
    files.readOnlyLoaded = true;
    return;
  }
  ownFile(app.disk, std::move(claim));
  journalLoaded(app.journal, app.db, app.disk.owned, app.disk.settings);
}

// Deleting database files, without a question.
#include "files/delete_database.h"

#include <string>
#include <vector>

#include "files/dialog.h"
#include "platform/codepage.h"
#include "platform/delete_files.h"
#include "platform/disk_listing.h"
#include "platform/name_rules.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/words.h"
#include "ui/recovery.h"

namespace {

// The drive and directories in front of the last part of a name ("" for a bare name), so that
// each match of a mask is deleted where the mask looked.
std::string directoryPart(const std::string& name) {
  if (const std::size_t last = lastPartStart(name); last > 0) return name.substr(0, last);
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return {};
}

// A mask is worked off one match at a time, so that a protected match can be unlocked by its
// own name and Wiederholen repeats that one file only. Leaving at a wrong password or ESC
// keeps the file and every later match.
void removeMatches(App& app) {
  std::vector<std::string> matches;
  attempt(app, [&] {
    matches = matchingFiles(app.disk, app.db.filePath);
    return matches.empty() ? ErrorCode::fileNotFound : ErrorCode::none;
  });
  const std::string where = directoryPart(app.db.filePath);
  for (const std::string& match : matches) {
    // A name holding "*" or "?" itself cannot be named alone: deleting it would act as a
    // mask of its own and could reach files the user did not match. It stays.
    if (hasWildcard(match)) continue;
    const std::string path = where + match;
    attempt(
        app,
        [&] {
          ErrorCode code = deleteFiles(app.disk, path);
          // Gone since the directory was read: nothing left to do for it.
          return code == ErrorCode::fileNotFound ? ErrorCode::none : code;
        },
        UnlockTarget{path, true});
  }
}

}  // namespace

void removeDatabaseFile(App& app) {
  if (hasWildcard(app.db.filePath)) {
    removeMatches(app);
    return;
  }
  attempt(app, [&] { return deleteFiles(app.disk, app.db.filePath); }, UnlockTarget{app.db.filePath});
}

void deleteDatabase(App& app) {
  writeTitle(app.console, 32, withWord(databaseWord, cp437("löschen")));
  app.db.filePath = selectFile(app, "") + ".kvt";
  removeDatabaseFile(app);
}

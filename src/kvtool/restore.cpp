/*
 * Resolves a database name to its place on disk, has restoreBackup exchange the files, and turns
 * the outcome into one message and an exit status of 0 or 1.
 */
#include "kvtool/restore.h"

#include <cstdio>

#include "kvtool/database_file.h"
#include "platform/backups.h"
#include "platform/message.h"
#include "platform/name_rules.h"
#include "platform/translate.h"

int runRestore(const std::string& name, std::int64_t number) {
  DatabasePlace place;
  std::string error;
  if (!placeDatabase(name, place, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  std::string backup;
  bool swapped = false;
  if (ErrorCode e = restoreBackup(place.disk, place.name, number, backup, swapped); e != ErrorCode::none) {
    const std::string why = e == ErrorCode::fileNotFound ? _("no such backup beside the file") : errorText(e);
    writeMessage("kvtool: %s: %s", place.shown.c_str(), why.c_str());
    return 1;
  }
  const std::string shown = visibleText(baseName(backup));
  std::printf(swapped ? _("%s: restored from %s, which holds what the file held now\n") : _("%s: restored from %s\n"),
              visibleText(place.shown).c_str(), shown.c_str());
  // Flushing here brings a failed write to light: the status is then 1 although the restore itself
  // is already done.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

/*
 * Turns a name from the command line into a loaded database, or into a message that says why not.
 * placeDatabase has to come first, because it sets up the disk and the program's name for the file
 * that the reading functions use. readFileHead then reads the bytes with the password and counts,
 * and loadDatabase checks the password and fills the store; openDatabase runs the whole chain and
 * prints the error. Failures travel as ErrorCode until errorText or readFailure puts them into
 * words.
 */
#include "kvtool/database_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "core/file_load.h"
#include "core/file_reader.h"
#include "kvtool/password.h"
#include "platform/backups.h"
#include "platform/codepage.h"
#include "platform/drive_names.h"
#include "platform/memory.h"
#include "platform/message.h"
#include "platform/name_rules.h"
#include "platform/owned_file.h"
#include "platform/settings.h"
#include "platform/translate.h"

bool namesDatabaseBackup(std::string_view name) {
  const std::optional<BackupOf> b = backupNamed(name);
  return b && endsWithKvt(b->original);
}

// An argument that ends as a database or a backup of one is a host path; any other is a name as
// the program takes it. On false, error is set while the disk and the name in place are left as
// they were. The argument is kept in shown before blanks are dropped, so messages repeat it as
// typed.
bool placeDatabase(std::string_view arg, DatabasePlace& place, std::string& error) {
  place.shown = std::string(arg);
  DiskSettings settings = settingsFromEnvironment();
  const bool hostPath = endsWithKvt(arg) || namesDatabaseBackup(arg);
  if (!hostPath) {
    // As the program's command line: leading blanks dropped, ".kvt" added.
    while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
  } else {
    // A host path knows no drives: C: is the root, the current directory the working one.
    settings.drives = {{'C', "/"}};
  }
  std::string name;
  if (hostPath) {
    // Exactly the host's name, or none: a path must not reach a file of another name.
    std::optional<std::string> program = programName(arg);
    if (!program) {
      error = messageText(_("%s: the path holds characters that no database name can"), place.shown.c_str());
      return false;
    }
    name = std::move(*program);
    // "a:b.kvt" is a file of the working directory, not drive A:.
    if (name.size() >= 2 && name[1] == ':') name = "./" + name;
  } else {
    // As the program takes its command line; a character without an exact form reaches no file.
    name = cp437FromCommandLine(arg) + ".kvt";
  }
  // An argument of blanks alone ends here: the blanks are dropped, ".kvt" is added to nothing, and
  // the bare suffix is refused.
  if (name.empty() || name == ".kvt") {
    error = messageText(_("%s: not a database name"), place.shown.c_str());
    return false;
  }
  initDisk(place.disk, std::move(settings));
  place.name = std::move(name);
  return true;
}

// Codes without a text of their own come out as their number, so a newly added code still gives a
// message.
std::string errorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::none: return _("no error");
    case ErrorCode::unshiftableCharacter: return _("a stored code cannot be shifted back: the file is damaged");
    case ErrorCode::outOfMemory: return _("not enough memory for the records (KARVENTO_MEMORY)");
    case ErrorCode::fileNotFound: return _("no such database file");
    case ErrorCode::ioError: return _("input/output error");
    case ErrorCode::diskFull: return _("the disk is full");
    case ErrorCode::badFileName: return _("bad file name");
    case ErrorCode::unknownDrive: return _("no such drive (KARVENTO_DRIVES)");
    case ErrorCode::permissionDenied: return _("permission denied");
    case ErrorCode::driveNotReady: return _("the drive's directory is missing (KARVENTO_DRIVES)");
    case ErrorCode::mediumError: return _("the medium is damaged");
    case ErrorCode::fileProtected: return _("the file is protected (read-only)");
    case ErrorCode::pathNotFound: return _("no such directory");
    case ErrorCode::damagedFile: return _("not a sound database file (kvtool check tells why)");
    case ErrorCode::unstorableText: return _("a text would not read back from the file");
    case ErrorCode::fileInUse: return _("in use: a running KARVENTO (or kvtool) holds the file");
    case ErrorCode::fileChanged: return _("the file changed meanwhile");
    case ErrorCode::foreignLink: return _("a symbolic link of another user in a shared directory: not followed");
    case ErrorCode::backupNameTaken:
      return _("its backup name (NAME.kvt~) holds another user's file or a directory, which is not replaced "
               "(KARVENTO_BACKUP=numbered or off)");
    default: return messageText(_("error %d"), errorNumber(code));
  }
}

// An empty result means there is nothing better to say: the name does not resolve, no entry
// exists, or the file is regular.
std::string notRegularFile(const DatabasePlace& place) {
  diskNames::Place p;
  diskNames::Entry e;
  if (diskNames::resolveFileName(place.disk, place.name, p, e) != ErrorCode::none || !e.found) return {};
  const mode_t mode = e.st.st_mode;
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return _("not a regular file (a directory)");
  if (S_ISFIFO(mode)) return _("not a regular file (a FIFO)");
  if (S_ISSOCK(mode)) return _("not a regular file (a socket)");
  return _("not a regular file (a device)");
}

// fileNotFound is looked into once more, so that a directory or FIFO of that name is reported as
// what it is and not as a missing file.
std::string readFailure(const DatabasePlace& place, ErrorCode code) {
  if (code == ErrorCode::fileNotFound) {
    if (std::string why = notRegularFile(place); !why.empty()) return why;
  }
  return errorText(code);
}

// The two kinds of failure are told apart by error: it is set when the file could not be read, but
// left alone when only the password line or the counts are bad. Callers need both it and the
// returned code.
ErrorCode readFileHead(DatabasePlace& place, std::string& bytes, FileReader& reader, std::string& error) {
  if (ErrorCode c = readWholeFile(place.disk, place.name, bytes); c != ErrorCode::none) {
    error = readFailure(place, c);
    return c;
  }
  // As the program loads: a file edited on Unix is read as the file it was, and a damaged one
  // is said to be so before a password is asked for.
  takeUnixLineEnds(bytes);
  // The reader gets the bytes only after the line ends are converted, since that step may change
  // the buffer. The counts are read from where the password line left off.
  reader.bytes = bytes;
  ErrorCode c = readPassword(reader);
  if (c == ErrorCode::none) c = readCounts(reader);
  return c;
}

bool loadDatabase(DatabasePlace& place, const PasswordSource& password, Database& db, std::string& error) {
  std::string bytes;
  FileReader reader;
  std::string unread;
  // unread, not c, decides on leaving early: an unreadable file already has its full reason, while
  // a bad head falls through to the common error text below.
  ErrorCode c = readFileHead(place, bytes, reader, unread);
  if (!unread.empty()) {
    error = place.shown + ": " + unread;
    return false;
  }
  if (c == ErrorCode::none && !reader.password.empty()) {
    std::string given;
    if (!obtainPassword(password.file, messageText(_("Password for %s: "), place.shown.c_str()), given, error)) {
      error = place.shown + ": " + error;
      return false;
    }
    if (given != reader.password) {
      error = messageText(_("%s: wrong password"), place.shown.c_str());
      return false;
    }
  }
  // Everything is built in fresh and moved to db at the very end, so a failed load leaves the
  // caller's database untouched. Each step runs only while c is none, which keeps the first
  // failure as the one reported.
  Database fresh;
  if (c == ErrorCode::none) c = allocateStore(fresh, largestFreeBlock(place.disk.settings), reader.lastLine, reader.lastRecord);
  // The texts stay in the file's buffer, which the store takes.
  if (c == ErrorCode::none) c = readContentsInPlace(reader, bytes, fresh);
  if (c != ErrorCode::none) {
    error = place.shown + ": " + errorText(c);
    return false;
  }
  fresh.filePath = place.name;
  fresh.savedPath = place.name;
  db = std::move(fresh);
  return true;
}

// Loading is tried only once the place is known; whichever step fails has filled error, and it is
// printed once here.
bool openDatabase(std::string_view arg, const PasswordSource& password, DatabasePlace& place, Database& db) {
  std::string error;
  if (placeDatabase(arg, place, error) && loadDatabase(place, password, db, error)) return true;
  writeMessage("kvtool: %s", error.c_str());
  return false;
}

std::string databaseTitle(const DatabasePlace& place) {
  std::string_view n = place.name;
  // Directories and a drive are cut at the last separator of any kind: "B:\LISTS\CLUB.kvt" leaves
  // "CLUB.kvt" for kvtStem. A name without a separator is taken whole.
  std::size_t slash = n.find_last_of("\\/:");
  if (slash != std::string_view::npos) n.remove_prefix(slash + 1);
  return std::string(kvtStem(n));
}

#include "kvtool/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_reader.h"
#include "core/file_writer.h"
#include "core/store.h"
#include "kvtool/database_file.h"
#include "kvtool/import_formats.h"
#include "kvtool/password.h"
#include "platform/disk_listing.h"
#include "platform/memory.h"
#include "platform/message.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "platform/safe_write.h"
#include "platform/translate.h"

namespace {

// The format, and for vCards the lines of the database they replace.
InputChoice inputFor(const ImportOptions& options, DatabasePlace& place) {
  InputChoice input = options.input != nullptr ? *options.input : InputChoice{};
  if (input.format == InputFormat::vcard && !matchingFiles(place.disk, place.name).empty()) {
    // A file that cannot be read is replaced all the same, as with every format: its lines are
    // then those of a new database.
    std::string ignored;
    lineNamesOfFile(place, input.existingLines, ignored);
  }
  return input;
}

// The rows read and checked, each refusal and change told on stderr as it is found.
bool rowsToDatabase(const ImportOptions& options, const std::string& fileShown, DatabasePlace& place, Database& db) {
  RowSource source;
  source.fd = options.file == "-" ? 0 : ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) {
    writeMessage("kvtool: %s: %s", fileShown.c_str(), std::strerror(errno));
    return false;
  }
  const bool owned = source.fd != 0;
  const int fd = source.fd;
  // A refusal, or a note of a change.
  auto tell = [&](bool note) {
    return [&fileShown, note](const ImportNotice& n) {
      if (n.line == 0) {
        writeMessage(note ? _("%s: note: %s") : "%s: %s", fileShown.c_str(), n.text.c_str());
      } else {
        writeMessage(note ? _("%s:%lld: note: %s") : "%s:%lld: %s", fileShown.c_str(), static_cast<long long>(n.line),
                     n.text.c_str());
      }
    };
  };
  ImportReport report;
  report.refused = tell(false);
  report.changed = tell(true);
  ImportRules rules = options.rules;
  rules.freeBytes = largestFreeBlock(place.disk.settings);
  const InputChoice input = inputFor(options, place);
  const bool ok = databaseFromInput(std::move(source), input, rules, db, report);
  if (owned) ::close(fd);
  if (report.changes > maxChangesTold) {
    const std::int64_t more = report.changes - maxChangesTold;
    writeMessage(P_("%s: %lld more row stored with other characters", "%s: %lld more rows stored with other characters",
                    more),
                 fileShown.c_str(), static_cast<long long>(more));
  }
  if (report.stoppedAt != 0) {
    writeMessage(P_("%s:%lld: stopped after %lld refused row; the rest is not read",
                    "%s:%lld: stopped after %lld refused rows; the rest is not read", maxRefusals),
                 fileShown.c_str(), static_cast<long long>(report.stoppedAt), static_cast<long long>(maxRefusals));
  } else if (report.refusals > maxRefusals) {
    const std::int64_t more = report.refusals - maxRefusals;
    writeMessage(P_("%s: %lld more row refused", "%s: %lld more rows refused", more), fileShown.c_str(),
                 static_cast<long long>(more));
  }
  if (report.badUtf8) {
    // What German spreadsheets save as "CSV" is mostly Windows-1252, where an umlaut is one byte.
    writeMessage(_("%s: not UTF-8; from a spreadsheet, --encoding windows-1252 reads it"), fileShown.c_str());
  }
  if (!ok) {
    const auto refused = static_cast<long long>(report.refusals);
    writeMessage(report.stoppedAt != 0 ? P_("kvtool: %s: nothing written, %lld row refused before the stop",
                                            "kvtool: %s: nothing written, %lld rows refused before the stop", refused)
                                       : P_("kvtool: %s: nothing written, %lld row refused",
                                            "kvtool: %s: nothing written, %lld rows refused", refused),
                 place.shown.c_str(), refused);
  }
  return ok;
}

// The password stored in the database file about to be replaced; none when it cannot be read.
std::string storedPassword(DatabasePlace& place) {
  std::string bytes;
  if (readWholeFile(place.disk, place.name, bytes) != ErrorCode::none) return {};
  takeUnixLineEnds(bytes);  // as the load reads it
  FileReader reader;
  reader.bytes = bytes;
  if (readPassword(reader) != ErrorCode::none) return {};
  return reader.password;
}

}  // namespace

namespace {

// Why the database may not take the import's place ("" when it may, and it is then held): no
// running program loads, saves over or deletes the file meanwhile, and one that holds it now
// keeps it untouched.
std::string whyNotReplaced(DatabasePlace& place, bool force, bool& exists) {
  // Before anything reads through it: what it leads to is not the user's to be told about.
  if (ErrorCode c = linkRefused(place.disk, place.name); c != ErrorCode::none) return errorText(c);
  // Replaced, it would be a file where the user keeps a directory or reads a pipe.
  if (std::string why = notRegularFile(place); !why.empty()) return why;
  exists = !matchingFiles(place.disk, place.name).empty();
  if (!exists) return {};
  if (!force) return _("the database exists; --force replaces it");
  if (ErrorCode c = holdFile(place.disk, place.name); c != ErrorCode::none) return errorText(c);
  return {};
}

// A protected database is replaced only by someone who knows its password, as in the program,
// and the database that takes its place keeps that password and its protection. The stored
// password decides, not the read-only bit: a protected file made writable keeps its password
// all the same.
std::string whyNotKept(DatabasePlace& place, const std::string& passwordFile, std::string& kept) {
  kept = storedPassword(place);
  if (kept.empty()) return isReadOnly(place.disk, place.name) ? _("the file is read-only") : "";
  std::string given;
  std::string error;
  if (!obtainPassword(passwordFile, messageText(_("Password for %s: "), place.shown.c_str()), given, error)) return error;
  return given == kept ? "" : _("wrong password");
}

}  // namespace

int runImport(const ImportOptions& options) {
  DatabasePlace place;
  std::string error;
  if (!placeDatabase(options.name, place, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 1;
  }
  const auto failed = [&](const std::string& why) {
    writeMessage("kvtool: %s: %s", place.shown.c_str(), why.c_str());
    return 1;
  };
  bool exists = false;
  if (std::string why = whyNotReplaced(place, options.force, exists); !why.empty()) return failed(why);
  const std::string fileShown = options.file == "-" ? _("(standard input)") : options.file;
  Database db;
  if (!rowsToDatabase(options, fileShown, place, db)) return 1;
  std::string keptPassword;
  if (exists) {
    if (std::string why = whyNotKept(place, options.passwordFile, keptPassword); !why.empty()) return failed(why);
  }
  db.password = keptPassword;
  // The program's own save: encoded straight into a file beside the old one, which takes the
  // old one's place only once it is whole and flushed. A protected database is never made
  // writable on the way: the new file is read-only from its first byte.
  WriteRules rules;
  rules.passwordGiven = !keptPassword.empty();
  if (ErrorCode c = storeDatabaseFile(place.disk, place.name, db, rules); c != ErrorCode::none) return failed(errorText(c));
  return 0;
}

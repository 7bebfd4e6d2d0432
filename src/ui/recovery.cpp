#include "ui/recovery.h"

#include <new>

#include "core/file_reader.h"
#include "platform/codepage.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "ui/app.h"
#include "ui/editor.h"
#include "ui/frame.h"
#include "ui/words.h"

namespace {

// Lifts the write protection of the file being overwritten or deleted. Returns none when the
// file is writable now, else the code whose message is to be shown.
ErrorCode unlockFile(App& app, const UnlockTarget& unlock) {
  const std::string& name = unlock.file;
  std::string bytes;
  if (ErrorCode c = readWholeFile(app.disk, name, bytes); c != ErrorCode::none) return c;
  // The stored password as loading reads it, also from a file edited on Unix.
  takeUnixLineEnds(bytes);
  FileReader reader;
  reader.bytes = bytes;
  if (ErrorCode c = readPassword(reader); c != ErrorCode::none) return c;
  const std::string& stored = reader.password;
  bool known = app.db.password == stored && app.db.savedPath == name;
  if (!known) {
    showFrame(app.console);
    if (unlock.named) {
      // One file of a mask: say which file the password is for.
      setCursor(app.console, 11, 26);
      writeText(app.console, "Datei:");
      setCursor(app.console, 11, 36);
      writeText(app.console, name.substr(0, 78 - 36 + 1));
      endLine(app.console);
    }
    if (enterPassword(app.console, app.shell) != stored) return ErrorCode::wrongPassword;
  }
  return setReadOnly(app.disk, name, false);
}

// Takes an error; returns when the failed step is to run again.
void takeError(App& app, ErrorCode code, const UnlockTarget* unlock) {
  Shell& sh = app.shell;
  const bool nested = recovering(sh);
  clearWorkArea(app.console);
  sh.mode = RunMode::recovery;
  sh.error = code;
  // Only the steps that write or delete a file name one; elsewhere a refusal is shown as it is.
  if (code == ErrorCode::fileProtected && unlock != nullptr && !nested) {
    sh.mode = RunMode::unlock;
    ErrorCode result = unlockFile(app, *unlock);
    if (result == ErrorCode::none) {
      sh.mode = RunMode::operation;
      sh.error = ErrorCode::none;
      return;
    }
    // A failure inside the unlock is shown with its own message.
    code = result;
    clearWorkArea(app.console);
    sh.mode = RunMode::recovery;
    sh.error = code;
  }
  std::string line = "Fehlerursache: " + causeText(code);
  beep(app.console, 1200, 2);
  showFrame(app.console);
  setCursor(app.console, 13, centredColumn(line.size()));
  writeText(app.console, line);
  endLine(app.console);
  setCursor(app.console, 25, 24);
  writeText(app.console, "Neue Eingabe <1>  Wiederholen <2>");
  const int choice = readChoice(app.console, app.shell, '1', '2');
  sh.mode = RunMode::operation;
  sh.error = ErrorCode::none;
  if (choice == 1) restartOperation();
  clearWorkArea(app.console);
}

// Runs the step until it succeeds: the recovery repeats it, or unwinds for a new entry or ESC.
void attemptUntilDone(App& app, const std::function<ErrorCode()>& step, const UnlockTarget* unlock) {
  for (;;) {
    ErrorCode code = ErrorCode::outOfMemory;
    // Memory that runs out inside a step is that step failing, repeated or left as any other.
    try {
      code = step();
    } catch (const std::bad_alloc&) {
    }
    if (code == ErrorCode::none) return;
    takeError(app, code, unlock);
  }
}

}  // namespace

void recoverFromOutOfMemory(App& app) {
  takeError(app, ErrorCode::outOfMemory, nullptr);
  restartOperation();
}

std::string causeText(ErrorCode code) {
  switch (code) {
    case ErrorCode::fileProtected:
      return cp437("Datei geschützt");
    case ErrorCode::outOfMemory:
      return "Zu wenig Speicher";
    case ErrorCode::ioError:
    case ErrorCode::outOfPaper:
      return "Drucker nicht bereit";
    case ErrorCode::driveNotReady:
      return "Laufwerk nicht bereit";
    case ErrorCode::pathNotFound:
    case ErrorCode::fileNotFound:
    case ErrorCode::badFileName:
      return withWord(databaseWord, "nicht gefunden");
    case ErrorCode::diskFull:
      return cp437("Datenträger ist voll");
    case ErrorCode::damagedFile:
      return withWord(databaseWord, cp437("beschädigt"));
    case ErrorCode::unstorableText:
      return "Text nicht speicherbar";
    // A character that the shift by the password's length would take out of the code page: a
    // file whose bytes do not decode, or a text from such a file saved under a password.
    case ErrorCode::unshiftableCharacter:
      return "Zeichen passt nicht zum Passwort";
    // A printer that takes no bytes within its time: said as plainly as its other failures.
    case ErrorCode::printerTimeout:
      return "Drucker antwortet nicht";
    case ErrorCode::fileInUse:
      return "Datei wird benutzt";
    case ErrorCode::fileChanged:
      return cp437("Datei wurde geändert");
    // A link that another user put into a directory that all may write (/tmp).
    case ErrorCode::foreignLink:
      return cp437("Fremde Verknüpfung");
    // The name a save keeps the earlier file under holds another user's file, or a directory.
    case ErrorCode::backupNameTaken:
      return "Sicherungsname belegt";
    // Its own words are in the printer log.
    case ErrorCode::printCommandFailed:
      return "Druckbefehl meldet Fehler";
    default:
      return "";
  }
}

void attempt(App& app, const std::function<ErrorCode()>& step) { attemptUntilDone(app, step, nullptr); }

void attempt(App& app, const std::function<ErrorCode()>& step, const UnlockTarget& unlock) {
  attemptUntilDone(app, step, &unlock);
}

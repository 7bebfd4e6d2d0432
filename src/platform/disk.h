#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/file_lock.h"

// Where the program's DOS-style drives, memory query and printer live on the host.
struct DiskSettings {
  // Drive letter (upper case) -> host directory. C: is "/" unless moved.
  std::map<char, std::string> drives = {{'C', "/"}};
  // Host directory that is current at start.
  std::string workingDirectory;
  // KARVENTO_MEMORY: the size largestFreeBlock reports, when set.
  std::optional<std::int64_t> memory;
  // KARVENTO_PRINTER: empty = karvento.prn in the start directory; "|cmd" = a pipe; else a path.
  std::string printer;
  bool printerUtf8 = false;  // KARVENTO_PRINTER_CHARSET=utf-8
  // KARVENTO_PRINTER_TIMEOUT (seconds): the longest the printer may take to open, to take
  // bytes or to end a job before the program reports printerTimeout.
  std::int64_t printerTimeoutMs = 5000;
  // KARVENTO_PRINTER_FORMFEED=1: a form feed for every change of sheet, so that a spooler's
  // pages are the program's sheets.
  bool printerFormFeed = false;
  // Settings given in a form the program does not take, each said for the user with the
  // variable and the forms it takes. The program does not start then.
  std::vector<std::string> refused;
};

// Reads KARVENTO_DRIVES, KARVENTO_MEMORY, KARVENTO_PRINTER, KARVENTO_PRINTER_CHARSET,
// KARVENTO_PRINTER_TIMEOUT, KARVENTO_PRINTER_FORMFEED and the working directory.
DiskSettings settingsFromEnvironment();

// Applies a KARVENTO_DRIVES text ("A=/media/usb;D=/home/anna") to s.drives: each entry adds the
// drive or moves it; letters in either case; a relative directory is taken below
// s.workingDirectory; entries without a letter, "=" or directory are skipped.
void applyDriveList(DiskSettings& s, std::string_view list);

// The database file a run owns: locked, with its identity as last read or written, and its
// host path (so that a file put in its place under that name is noticed).
struct OwnedFile {
  FileLock lock;
  std::string hostPath;
  bool loaded = false;  // the database in memory was read from it
};

// A name the listing shows; foreign: a host name without a program name, shown with
// foreignMark (platform/codepage.h) and never reached by a name or mask.
struct ListedFile {
  std::string name;
  bool foreign = false;
};

// The printer job: open from the first printed piece until endPrintJob. Ending it (also by its
// destructor, at the end of the program) never leaves a print command behind.
struct PrinterJob {
  int fd = -1;
  bool isPipe = false;
  int pid = -1;  // the shell of a "|command" printer, in a process group of its own
  // A piece that timed out: what of it has not gone out yet, and the whole piece, so that its
  // repetition sends only the rest.
  std::string unsent;
  std::string piece;
  // Commands whose end of job timed out: reaped when they end, ended with the program.
  std::vector<int> leftRunning;
  // Something printed since the last form feed; a command's job takes its sheet with it.
  bool sheetStarted = false;

  PrinterJob() = default;
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;
  ~PrinterJob();
};

struct DiskAndPrinter {
  DiskSettings settings;
  char currentDrive = 'C';
  // Per drive: the path below its root, code page 437, backslash separated, no leading or
  // trailing backslash ("" = root).
  std::map<char, std::string> currentDirs;
  // State of firstMatch / nextMatch.
  std::vector<ListedFile> matches;
  std::size_t nextMatchIndex = 0;
  PrinterJob printer;
  // The database file this run loaded or last saved (see "Owning a file" below).
  OwnedFile owned;
  // The file the database in memory was loaded from, while a save under another name owns
  // that one: still held and checked, until another database takes the place of this one.
  OwnedFile source;
};

void initDisk(DiskAndPrinter& d, DiskSettings settings);

// Program names (code page 437, drive and directories allowed, '\\' or '/') resolved on the host.
// Whole-file reading, without taking the file: a look at a file (the unlock reads a password).
ErrorCode readWholeFile(DiskAndPrinter& d, std::string_view name, std::string& bytes);

// Owning a file. A run owns the database file it loaded and the one it last saved (one file, or
// two after a save under another name): it holds their locks (platform/file_lock.h), so that no
// other run or program that honours them loads, saves over or deletes them meanwhile
// (fileInUse), and it remembers their identities, so that a save never replaces a file that
// changed behind its back (fileChanged). Saving to, loading and deleting an owned file itself go
// on as ever.
//
// Loading: reads the file whole through a locked descriptor into bytes; the lock and identity
// go to claim, and become the owned file with ownFile once the load has taken the database.
// A claim dropped (a load that fails) lets the file go again.
ErrorCode readOwnedFile(DiskAndPrinter& d, std::string_view name, std::string& bytes, OwnedFile& claim);
void ownFile(DiskAndPrinter& d, OwnedFile&& claim);
// Takes an existing file as the owned one without reading it (a tool that is about to replace
// it): fileInUse when another process holds it.
ErrorCode holdFile(DiskAndPrinter& d, std::string_view name);
// Lets the owned file go (another database took the place of the one in memory).
void releaseOwnedFile(DiskAndPrinter& d);

// Replacing a file, crash-safe, in three steps: prepareWrite checks the target and opens a
// locked temporary file beside it, writeMore appends bytes to it (as often as needed), and
// commitWrite flushes it and renames it over the target, which is then the owned file. A
// PreparedWrite that is dropped before its commit removes its temporary file; the target is
// untouched until the rename. Refused before anything is written: a target held by another
// process (fileInUse), the owned file changed or replaced behind the run's back (fileChanged),
// a read-only target or one that is not a regular file (fileProtected). prepareWrite also removes the
// temporary files that killed saves left beside the target, and only those: a temporary file
// is locked while it is written, so a live save is never touched.
struct PreparedWrite {
  std::string target;  // host path that the commit replaces
  std::string temp;    // host path of the temporary file
  FileLock tempFile;   // its descriptor, locked
  FileLock targetLock; // the target's lock while it is being replaced (not the owned file)
  bool committed = false;

  PreparedWrite() = default;
  PreparedWrite(const PreparedWrite&) = delete;
  PreparedWrite& operator=(const PreparedWrite&) = delete;
  ~PreparedWrite();
};
ErrorCode prepareWrite(DiskAndPrinter& d, std::string_view name, PreparedWrite& w);
ErrorCode writeMore(PreparedWrite& w, std::string_view bytes);
ErrorCode commitWrite(DiskAndPrinter& d, PreparedWrite& w);
// The three steps in one.
ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes);

// What the listing shows for a mask: matching regular, non-hidden files of the current
// directory, name order, case-blind; with `foreign` set for a foreign host name's entry.
std::string firstMatch(DiskAndPrinter& d, std::string_view mask, bool* foreign = nullptr);
std::string nextMatch(DiskAndPrinter& d, bool* foreign = nullptr);
// The names (with extension, no path) that a name or mask reaches, in name order: no foreign
// host name among them.
std::vector<std::string> matchingFiles(DiskAndPrinter& d, std::string_view name);

// Deletes every file the name matches (wildcards allowed); stops with fileProtected at a read-only one and
// with fileInUse at one that another process holds, earlier matches stay deleted; fileNotFound when
// nothing matches. Deleting the owned file lets it go.
ErrorCode deleteFiles(DiskAndPrinter& d, std::string_view name);
// The read-only attribute of one file: on takes every write permission away, off gives the
// owner's back. fileNotFound when the name reaches no regular file.
ErrorCode setReadOnly(DiskAndPrinter& d, std::string_view name, bool on);
// A regular file that its owner may not write; false for anything else, errors included.
bool isReadOnly(DiskAndPrinter& d, std::string_view name);

// "A" or "A:" becomes the current drive. pathNotFound for a letter that names no drive, driveNotReady for a drive
// whose directory is not there.
ErrorCode changeDrive(DiskAndPrinter& d, std::string_view letter);
// The current directory of the path's drive (the current drive stays, as in DOS). pathNotFound for a
// directory that is not there, a drive that is not known included.
ErrorCode changeDirectory(DiskAndPrinter& d, std::string_view path);
// The current drive and its directory, "C:\DATEN" ("C:\" at the root).
std::string currentDirectory(const DiskAndPrinter& d);

// The bytes the record store may size itself from: KARVENTO_MEMORY when set, else the memory
// available to the program (the system's, its address-space limit and its cgroup's, the least).
std::int64_t largestFreeBlock(const DiskAndPrinter& d);

// Printer: the bytes, and the bytes 13, 10. The job opens with the first piece. No call waits
// longer than settings.printerTimeoutMs without progress (nor at all once the program is
// asked to stop, platform/stop_request.h): then printerTimeout, and the job stays open, so that repeating
// the piece sends only what did not go out, and every piece is printed once.
ErrorCode printText(DiskAndPrinter& d, std::string_view text);
ErrorCode endPrintLine(DiskAndPrinter& d);
// Ends the sheet: with printerFormFeed a form feed (byte 12, never converted), when something
// was printed on the sheet; otherwise nothing. A piece of its own, so a repeat sends it once.
ErrorCode endPrintSheet(DiskAndPrinter& d);
// Ends the job (closes a pipe and so hands the job to the spooler). A command that does not end
// within the time-out is reported once (printerTimeout) and left to end on its own; one that never took the
// rest of a timed-out piece is ended here.
ErrorCode endPrintJob(DiskAndPrinter& d);
// The end of a visit of the print choice, when the main menu shows: the last sheet, then the
// job. A job left in the middle of a piece that timed out is given up without its form feed:
// that time-out has been reported, and the way back to the main menu must not wait for the
// printer again (ESC would meet the same time-out each time).
ErrorCode finishPrintJob(DiskAndPrinter& d);

// The host errno values as the layer reports them. Disk: ENOENT is fileNotFound (the file
// itself; the callers make a missing directory pathNotFound). Printer: ENOSPC outOfPaper,
// ETIMEDOUT/EAGAIN printerTimeout, else ioError.
ErrorCode diskErrorFromErrno(int err);
ErrorCode printerErrorFromErrno(int err);

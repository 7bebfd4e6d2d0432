#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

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
};

// Reads KARVENTO_DRIVES, KARVENTO_MEMORY, KARVENTO_PRINTER, KARVENTO_PRINTER_CHARSET and the
// working directory.
DiskSettings settingsFromEnvironment();

// Applies a KARVENTO_DRIVES text ("A=/media/usb;D=/home/anna") to s.drives: each entry adds the
// drive or moves it; letters in either case; a relative directory is taken below
// s.workingDirectory; entries without a letter, "=" or directory are skipped.
void applyDriveList(DiskSettings& s, std::string_view list);

struct DiskAndPrinter {
  DiskSettings settings;
  char currentDrive = 'C';
  // Per drive: the path below its root, code page 437, backslash separated, no leading or
  // trailing backslash ("" = root).
  std::map<char, std::string> currentDirs;
  // State of firstMatch / nextMatch.
  std::vector<std::string> matches;
  std::size_t nextMatchIndex = 0;
  // Printer job: open from the first printed piece until endPrintJob.
  std::FILE* printerStream = nullptr;
  bool printerIsPipe = false;
  int printerPid = -1;  // the shell of a "|command" printer while its job is open
};

void initDisk(DiskAndPrinter& d, DiskSettings settings);

// Program names (code page 437, drive and directories allowed, '\\' or '/') resolved on the host.
// Whole-file reading: the load reads a file in one step.
ErrorCode readWholeFile(DiskAndPrinter& d, std::string_view name, std::string& bytes);
// Replaces the file with the bytes, crash-safe: written beside it, flushed, then renamed over
// it. A read-only target is refused with 75 before anything is written.
ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes);
void closeAllFiles(DiskAndPrinter& d);

// Matching regular, non-hidden files of the current directory, name order, case-blind.
std::string firstMatch(DiskAndPrinter& d, std::string_view mask);
std::string nextMatch(DiskAndPrinter& d);
// The names (with extension, no path) that a name or mask reaches, in name order.
std::vector<std::string> matchingFiles(DiskAndPrinter& d, std::string_view name);

// Deletes every file the name matches (wildcards allowed); stops with 75 at a read-only one,
// earlier matches stay deleted; 53 when nothing matches.
ErrorCode deleteFiles(DiskAndPrinter& d, std::string_view name);
ErrorCode setReadOnly(DiskAndPrinter& d, std::string_view name, bool on);
bool isReadOnly(DiskAndPrinter& d, std::string_view name);

ErrorCode changeDrive(DiskAndPrinter& d, std::string_view letter);
ErrorCode changeDirectory(DiskAndPrinter& d, std::string_view path);
std::string currentDirectory(const DiskAndPrinter& d);

std::int64_t largestFreeBlock(const DiskAndPrinter& d);

// Printer: the bytes, and the bytes 13, 10. The job opens with the first piece.
ErrorCode printText(DiskAndPrinter& d, std::string_view text);
ErrorCode endPrintLine(DiskAndPrinter& d);
// Ends the job (closes a pipe and so hands the job to the spooler). Called when the main menu shows.
ErrorCode endPrintJob(DiskAndPrinter& d);

// The host errno values as the layer reports them. Disk: ENOENT is 53 (the file itself;
// the callers make a missing directory 76). Printer: ENOSPC 27, ETIMEDOUT/EAGAIN 24, else 57.
ErrorCode diskErrorFromErrno(int err);
ErrorCode printerErrorFromErrno(int err);

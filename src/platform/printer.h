#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

struct DiskSettings;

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
  // What a command has been given of the sheet it is on. A command that fails may have
  // printed none of it, so the next job starts with it again (sheetLost): no record is then
  // missing from the paper. Dropped once the sheet is taken or the job has ended well.
  std::string sheet;
  bool sheetLost = false;

  PrinterJob() = default;
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;
  ~PrinterJob();
};

// Printing takes the job and the settings (where the printer is, its time-out, its charset,
// its form feed, its log). Printer: the bytes, and the bytes 13, 10. The job opens with the
// first piece. No call waits longer than printerTimeoutMs without progress (nor at all once the
// program is asked to stop, platform/stop_request.h): then printerTimeout, and the job stays
// open, so that repeating the piece sends only what did not go out, and every piece is printed
// once.
ErrorCode printText(PrinterJob& job, const DiskSettings& s, std::string_view text);
ErrorCode endPrintLine(PrinterJob& job, const DiskSettings& s);
// A print command's standard error is appended to the printer log (platform/printer_log.h);
// one that has ended with a status other than 0 (or by a signal) is printCommandFailed, found
// before the next piece, at the change of sheet or at the end of the job, whichever comes
// first. The job is closed then, and the next piece opens a new one, which begins with the
// sheet that the failed command was given: printing the piece, ending the sheet or finishing
// the job again prints that sheet from its start.
//
// Ends the sheet: with printerFormFeed a form feed (byte 12, never converted), when something
// was printed on the sheet; otherwise nothing. A piece of its own, so a repeat sends it once.
// Then, for a command, waits until it has taken the sheet (or has taken nothing for the
// time-out), so that its failure is known before new paper is asked for.
ErrorCode endPrintSheet(PrinterJob& job, const DiskSettings& s);
// Ends the job (closes a pipe and so hands the job to the spooler). A command that does not end
// within the time-out is reported once (printerTimeout) and left to end on its own; one that
// never took the rest of a timed-out piece is ended here. A sheet that a failed command lost is
// given up.
ErrorCode endPrintJob(PrinterJob& job, const DiskSettings& s);
// Gives up a sheet that a failed command lost: the user has left the print choice instead of
// repeating.
void forgetLostSheet(PrinterJob& job);
// The end of a visit of the print choice, when the main menu shows: the last sheet (one that a
// failed command lost is sent again first), then the job. A job left in the middle of a piece
// that timed out is given up without its form feed: that time-out has been reported, and the
// way back to the main menu must not wait for the printer again (ESC would meet the same
// time-out each time).
ErrorCode finishPrintJob(PrinterJob& job, const DiskSettings& s);

// The host errno values as the printer reports them: ENOSPC outOfPaper, ETIMEDOUT/EAGAIN
// printerTimeout, else ioError.
ErrorCode printerErrorFromErrno(int err);

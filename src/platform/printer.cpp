// The line printer: a file, a device or a shell command (KARVENTO_PRINTER).
//
// A job opens with the first piece printed and ends with endPrintJob. Every piece goes out at
// once, so that a failure is reported for the piece that met it. A printer may stop answering
// (a FIFO nobody reads, a command that never reads or never ends, a device that takes no
// bytes): every wait is bounded by the time-out and by a stop request, so the program never
// hangs on it. A time-out keeps the job open and remembers what of the piece did not go out;
// any other failure closes the job, and repeating the piece opens the printer afresh.
//
// A print command that fails says so on its standard error, which goes to the printer log,
// and by its exit status, which is looked at before every piece and at every change of sheet,
// and waited for at the end of the job: a spooler that took the whole job may still refuse it.
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/codepage.h"
#include "platform/deadline.h"
#include "platform/host_signals.h"
#include "platform/print_command.h"
#include "platform/printer_log.h"
#include "platform/settings.h"

namespace {

// The command ended with `status`; its failure, said in the log, or none. A command that
// failed loses its sheet for the next job.
ErrorCode commandResult(PrinterJob& job, const DiskSettings& s, int status) {
  if (!commandFailed(status)) return ErrorCode::none;
  job.sheetLost = true;
  appendToPrinterLog(s.printerLog, WIFEXITED(status) ? "--- Druckbefehl endete mit Status " + std::to_string(WEXITSTATUS(status))
                                            : "--- Druckbefehl durch Signal " + std::to_string(WTERMSIG(status)) + " beendet");
  return ErrorCode::printCommandFailed;
}

void reapLeftRunning(PrinterJob& job) {
  std::erase_if(job.leftRunning, [](int pid) {
    int status = 0;
    return commandEnded(pid, status);
  });
}

void forgetPiece(PrinterJob& job) {
  job.unsent.clear();
  job.piece.clear();
}

// A command's job is over, whatever it printed: the spooler starts the next one on a new page.
// A sheet that the command lost stays for the next job.
void endCommandSheet(PrinterJob& job) {
  if (job.sheetLost) return;
  job.sheetStarted = false;
  std::string().swap(job.sheet);
}

// Closes the job's descriptor and forgets it; the command, if any, is the caller's. Its sheet
// goes with it, unless the caller waits for the command's end to know whether it was printed.
void closeDescriptor(PrinterJob& job, bool keepSheet = false) {
  if (job.fd >= 0) ::close(job.fd);
  if (job.isPipe && !keepSheet) endCommandSheet(job);
  job.fd = -1;
  job.isPipe = false;
  forgetPiece(job);
}

// A job that failed for good: closed, and its command ended (it has an unfinished job).
void dropJob(PrinterJob& job) {
  closeDescriptor(job);
  if (job.pid > 0) endCommand(job.pid);
  job.pid = -1;
}

// A command that has ended already, before its job did: a failure closes the job. One that
// ended well is forgotten; the next piece finds nobody reading.
ErrorCode earlyEnd(PrinterJob& job, const DiskSettings& s) {
  int status = 0;
  if (job.pid <= 0 || !commandEnded(job.pid, status)) return ErrorCode::none;
  job.pid = -1;
  ErrorCode e = commandResult(job, s, status);
  if (e != ErrorCode::none) closeDescriptor(job);
  return e;
}

// Before the user is asked for new paper, the command has the sheet: it has taken the bytes
// sent, or it has ended (and a failure is known), or it took nothing for the time-out (the
// pieces to come say whether it is stuck).
ErrorCode awaitSheetTaken(PrinterJob& job, const DiskSettings& s) {
  int unread = -1;
  Deadline deadline(s.printerTimeoutMs);
  for (;;) {
    if (ErrorCode e = earlyEnd(job, s); e != ErrorCode::none) return e;
    int now = 0;
    if (!job.isPipe || job.fd < 0 || job.pid <= 0 || ::ioctl(job.fd, FIONREAD, &now) != 0 || now == 0) {
      return ErrorCode::none;
    }
    if (unread >= 0 && now < unread) deadline = Deadline(s.printerTimeoutMs);
    unread = now;
    int wait = deadline.slice();
    if (wait == 0) return ErrorCode::none;
    ::poll(nullptr, 0, std::min(wait, 5));
  }
}

// A command that stopped reading: given the time-out to end, so that its own failure, not
// only the broken pipe, is what the user hears of.
ErrorCode failureOfCommand(PrinterJob& job, const DiskSettings& s, ErrorCode e) {
  if (job.pid <= 0 || e != ErrorCode::ioError) return e;
  int status = 0;
  if (!awaitCommandEnd(job.pid, s.printerTimeoutMs, status)) return e;
  job.pid = -1;
  ErrorCode own = commandResult(job, s, status);
  return own != ErrorCode::none ? own : e;
}

// Closes the job; for a pipe waits for the command, whose failure (non-zero exit, a signal)
// is printCommandFailed.
ErrorCode closePrinter(PrinterJob& job, const DiskSettings& s) {
  reapLeftRunning(job);
  if (!job.unsent.empty()) {
    // The job was left in the middle of a piece that never went out: nobody will take it.
    dropJob(job);
    return ErrorCode::none;
  }
  const bool pipe = job.isPipe;
  closeDescriptor(job, true);
  if (job.pid <= 0) {
    if (pipe) endCommandSheet(job);
    return ErrorCode::none;
  }
  int status = 0;
  if (!awaitCommandEnd(job.pid, s.printerTimeoutMs, status)) {
    // It has its whole job; it may still print it. It is not waited for again.
    job.leftRunning.push_back(job.pid);
    job.pid = -1;
    endCommandSheet(job);
    return ErrorCode::printerTimeout;
  }
  job.pid = -1;
  ErrorCode e = commandResult(job, s, status);
  endCommandSheet(job);
  return e;
}

// "|command" (platform/print_command.h), its standard error to the printer log.
ErrorCode openPipe(PrinterJob& job, const DiskSettings& s, const std::string& command) {
  CommandPipe pipe;
  if (!openCommandPipe(pipe)) return ErrorCode::ioError;
  const int log = openCommandLog(s.printerLog, command);
  if (log < 0) {
    ::close(pipe.output);
    ::close(pipe.input);
    return ErrorCode::ioError;
  }
  const bool started = spawnCommand(command, pipe, log, job.pid);
  ::close(log);
  if (!started) return ErrorCode::ioError;
  job.fd = pipe.input;
  job.isPipe = true;
  return ErrorCode::none;
}

bool isFifo(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

ErrorCode openPrinter(PrinterJob& job, const DiskSettings& s) {
  ignoreHostSignals();  // a dead pipe must give EPIPE, not end the program
  reapLeftRunning(job);
  const std::string& target = s.printer;
  if (!target.empty() && target.front() == '|') return openPipe(job, s, target.substr(1));
  std::string path = target;
  if (path.empty()) {
    // The default printer: karvento.prn in the directory that was current at start.
    const std::string& wd = s.workingDirectory;
    path = wd.empty() ? "karvento.prn" : (wd.back() == '/' ? wd : wd + "/") + "karvento.prn";
  }
  // Appended, not inherited by commands, and never waited on: a device or FIFO that is not
  // ready says so at once (a FIFO without a reader: ENXIO until one comes).
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  Deadline deadline(s.printerTimeoutMs);
  for (;;) {
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) {
      job.fd = fd;
      job.isPipe = false;
      job.pid = -1;
      return ErrorCode::none;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err == ENXIO && isFifo(path)) {
      int wait = deadline.slice();
      if (wait == 0) return ErrorCode::printerTimeout;
      ::poll(nullptr, 0, wait);
      continue;
    }
    ErrorCode e = printerErrorFromErrno(err);
    return e == ErrorCode::outOfPaper || e == ErrorCode::printerTimeout ? ErrorCode::ioError : e;
  }
}

// Sends bytes, waiting for the printer to take them at most the time-out without progress.
// What did not go out stays in bytes.
ErrorCode sendBounded(PrinterJob& job, const DiskSettings& s, std::string& bytes) {
  std::size_t sent = 0;
  ErrorCode result = ErrorCode::none;
  Deadline deadline(s.printerTimeoutMs);
  while (sent < bytes.size()) {
    ssize_t n = ::write(job.fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      deadline = Deadline(s.printerTimeoutMs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      result = printerErrorFromErrno(errno);
      break;
    }
    int wait = deadline.slice();
    if (wait == 0) {
      result = ErrorCode::printerTimeout;
      break;
    }
    pollfd p{job.fd, POLLOUT, 0};
    ::poll(&p, 1, wait);
  }
  bytes.erase(0, sent);
  return result;
}

// Text goes through the charset conversion; a control byte for the printer does not.
enum class Bytes { text, control };

std::string forPrinter(const DiskSettings& s, std::string_view bytes, Bytes kind) {
  if (!s.printerUtf8 || kind == Bytes::control) return std::string(bytes);
  // A spooler that expects UTF-8 gets every byte as its glyph; the line end stays 13, 10.
  std::string converted;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
      converted += utf8FromCp437(bytes.substr(start, i - start));
      if (i < bytes.size()) converted += bytes[i];
      start = i + 1;
    }
  }
  return converted;
}

// A piece that failed other than by a time-out: the job is closed. A printer file is cut back
// to where the piece began, so that repeating it prints it once, not a fragment and the whole.
ErrorCode failPiece(PrinterJob& job, const DiskSettings& s, ErrorCode e, off_t pieceStart) {
  if (pieceStart >= 0 && ::ftruncate(job.fd, pieceStart) != 0) {
    // The failure already taken is the one to report.
  }
  e = failureOfCommand(job, s, e);
  dropJob(job);
  return e;
}

// A new job after a failed command begins with the sheet that command was given. What of it
// times out is left to go first, as the rest of a piece is.
ErrorCode resendLostSheet(PrinterJob& job, const DiskSettings& s) {
  if (!job.sheetLost) return ErrorCode::none;
  if (job.fd < 0) {
    if (ErrorCode e = openPrinter(job, s); e != ErrorCode::none) return e;
  }
  std::string rest = job.sheet;
  ErrorCode e = sendBounded(job, s, rest);
  if (e != ErrorCode::none && e != ErrorCode::printerTimeout) return failPiece(job, s, e, -1);
  job.sheetLost = false;
  // The sheet holds these bytes already: the rest owes it no piece.
  job.unsent = std::move(rest);
  job.piece.clear();
  return e;
}

ErrorCode sendPiece(PrinterJob& job, const DiskSettings& s, std::string_view text, Bytes kind) {
  if (ErrorCode e = earlyEnd(job, s); e != ErrorCode::none) return e;
  std::string bytes = forPrinter(s, text, kind);
  if (!job.unsent.empty()) {
    // The rest of the piece that timed out goes first; if this is that piece again, that is
    // all it needs.
    const bool repeated = bytes == job.piece;
    if (ErrorCode e = sendBounded(job, s, job.unsent); e != ErrorCode::none) {
      return e == ErrorCode::printerTimeout ? e : failPiece(job, s, e, -1);
    }
    if (job.isPipe) job.sheet += job.piece;
    forgetPiece(job);
    if (repeated) return ErrorCode::none;
  }
  if (ErrorCode e = resendLostSheet(job, s); e != ErrorCode::none) return e;
  if (job.fd < 0) {
    if (ErrorCode e = openPrinter(job, s); e != ErrorCode::none) return e;
  }
  off_t pieceStart = -1;
  struct stat st {};
  if (!job.isPipe && ::fstat(job.fd, &st) == 0 && S_ISREG(st.st_mode)) pieceStart = st.st_size;
  std::string rest = bytes;
  ErrorCode e = sendBounded(job, s, rest);
  if (e == ErrorCode::none) {
    if (job.isPipe) job.sheet += bytes;
    return e;
  }
  if (e != ErrorCode::printerTimeout || pieceStart >= 0) return failPiece(job, s, e, pieceStart);
  job.unsent = std::move(rest);
  job.piece = std::move(bytes);
  return e;
}

ErrorCode printBytes(PrinterJob& job, const DiskSettings& s, std::string_view text, Bytes kind = Bytes::text) {
  if (text.empty()) return ErrorCode::none;
  ErrorCode e = sendPiece(job, s, text, kind);
  if (e == ErrorCode::none) job.sheetStarted = kind == Bytes::text;
  return e;
}

ErrorCode formFeed(PrinterJob& job, const DiskSettings& s) {
  if (!s.printerFormFeed || !job.sheetStarted) return ErrorCode::none;
  return printBytes(job, s, "\f", Bytes::control);
}

}  // namespace

PrinterJob::~PrinterJob() {
  dropJob(*this);
  for (int pid : leftRunning) endCommand(pid);
  leftRunning.clear();
}

ErrorCode printerErrorFromErrno(int err) {
  switch (err) {
    case ENOSPC: return ErrorCode::outOfPaper;
    case ETIMEDOUT:
    case EAGAIN: return ErrorCode::printerTimeout;
    default: return ErrorCode::ioError;
  }
}

ErrorCode printText(PrinterJob& job, const DiskSettings& s, std::string_view text) { return printBytes(job, s, text); }

ErrorCode endPrintLine(PrinterJob& job, const DiskSettings& s) { return printBytes(job, s, "\r\n"); }

ErrorCode endPrintSheet(PrinterJob& job, const DiskSettings& s) {
  if (ErrorCode e = resendLostSheet(job, s); e != ErrorCode::none) return e;
  if (ErrorCode e = formFeed(job, s); e != ErrorCode::none) return e;
  if (ErrorCode e = awaitSheetTaken(job, s); e != ErrorCode::none) return e;
  // The command has the sheet, and the user is asked to take it from the printer.
  job.sheet.clear();
  return ErrorCode::none;
}

ErrorCode endPrintJob(PrinterJob& job, const DiskSettings& s) {
  ErrorCode e = closePrinter(job, s);
  forgetLostSheet(job);
  return e;
}

void forgetLostSheet(PrinterJob& job) {
  if (!job.sheetLost) return;
  job.sheetLost = false;
  endCommandSheet(job);
}

ErrorCode finishPrintJob(PrinterJob& job, const DiskSettings& s) {
  // The command is waited for as it ends: no wait for the sheet before that.
  if (job.unsent.empty()) {
    if (ErrorCode e = resendLostSheet(job, s); e != ErrorCode::none) return e;
    if (ErrorCode e = formFeed(job, s); e != ErrorCode::none) return e;
  }
  return closePrinter(job, s);
}

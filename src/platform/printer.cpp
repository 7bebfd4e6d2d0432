// The line printer of DiskAndPrinter: a file, a device or a shell command (KARVENTO_PRINTER).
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
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>

#include "platform/codepage.h"
#include "platform/disk.h"
#include "platform/host_signals.h"
#include "platform/name_rules.h"
#include "platform/own_files.h"
#include "platform/settings.h"
#include "platform/stop_request.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long, so that a stop request is seen within one.
constexpr int sliceMs = 50;

struct Deadline {
  Clock::time_point at;
  explicit Deadline(std::int64_t ms) : at(Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(ms, 0))) {}
  // The next slice to wait, 0 when the time is up or a stop is asked for.
  int slice() const {
    if (stopRequested()) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, sliceMs));
  }
};

// Whether the command has ended; its exit status in status. Never waits.
bool commandEnded(int pid, int& status) {
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

// Ends a print command and everything it started (its process group), and reaps it: asked
// first, then killed.
void endCommand(int pid) {
  int status = 0;
  if (commandEnded(pid, status)) return;
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 30; ++i) {
    ::poll(nullptr, 0, 10);
    if (commandEnded(pid, status)) return;
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Not an exit with status 0: the command's own failure, or a signal that ended it.
bool commandFailed(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

// The printer log, opened for appending: only in a directory of the user's alone, and only a
// regular file of the user's, never through a link, never waiting (a FIFO planted there has no
// reader), so that neither another user's file nor a pipe receives what the commands say; -1
// when there is none such. Printing never fails nor waits for it.
int openLog(const DiskSettings& s) {
  if (s.printerLog.empty()) return -1;
  // The directory is judged where the log has one of its own, not the root's.
  const std::string dir = parentDirectory(s.printerLog);
  if (dir != "/" && dir != "." && !ownPrivateDirectory(dir)) return -1;
  const int fd = ::open(s.printerLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                        0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !isOwnFile(st) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A line of ours in the printer log, between what the commands wrote. Nothing is lost but
// the line when the log cannot be written.
void appendToLog(const DiskSettings& s, const std::string& line) {
  const int fd = openLog(s);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
    // Only the line is lost.
  }
  ::close(fd);
}

std::string localTime() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::localtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Where the command's standard error goes: the printer log, else /dev/null. -1 when neither
// opens.
int openCommandLog(const DiskSettings& s, const std::string& command) {
  appendToLog(s, "--- " + localTime() + " Druckbefehl: " + command);
  if (const int fd = openLog(s); fd >= 0) return fd;
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// The command ended with `status`; its failure, said in the log, or none. A command that
// failed loses its sheet for the next job.
ErrorCode commandResult(DiskAndPrinter& d, int status) {
  if (!commandFailed(status)) return ErrorCode::none;
  d.printer.sheetLost = true;
  appendToLog(d.settings, WIFEXITED(status) ? "--- Druckbefehl endete mit Status " + std::to_string(WEXITSTATUS(status))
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
ErrorCode earlyEnd(DiskAndPrinter& d) {
  PrinterJob& job = d.printer;
  int status = 0;
  if (job.pid <= 0 || !commandEnded(job.pid, status)) return ErrorCode::none;
  job.pid = -1;
  ErrorCode e = commandResult(d, status);
  if (e != ErrorCode::none) closeDescriptor(job);
  return e;
}

// Before the user is asked for new paper, the command has the sheet: it has taken the bytes
// sent, or it has ended (and a failure is known), or it took nothing for the time-out (the
// pieces to come say whether it is stuck).
ErrorCode awaitSheetTaken(DiskAndPrinter& d) {
  PrinterJob& job = d.printer;
  int unread = -1;
  Deadline deadline(d.settings.printerTimeoutMs);
  for (;;) {
    if (ErrorCode e = earlyEnd(d); e != ErrorCode::none) return e;
    int now = 0;
    if (!job.isPipe || job.fd < 0 || job.pid <= 0 || ::ioctl(job.fd, FIONREAD, &now) != 0 || now == 0) {
      return ErrorCode::none;
    }
    if (unread >= 0 && now < unread) deadline = Deadline(d.settings.printerTimeoutMs);
    unread = now;
    int wait = deadline.slice();
    if (wait == 0) return ErrorCode::none;
    ::poll(nullptr, 0, std::min(wait, 5));
  }
}

// A command that stopped reading: given the time-out to end, so that its own failure, not
// only the broken pipe, is what the user hears of.
ErrorCode failureOfCommand(DiskAndPrinter& d, ErrorCode e) {
  PrinterJob& job = d.printer;
  if (job.pid <= 0 || e != ErrorCode::ioError) return e;
  int status = 0;
  Deadline deadline(d.settings.printerTimeoutMs);
  while (!commandEnded(job.pid, status)) {
    int wait = deadline.slice();
    if (wait == 0) return e;
    ::poll(nullptr, 0, std::min(wait, 5));
  }
  job.pid = -1;
  ErrorCode own = commandResult(d, status);
  return own != ErrorCode::none ? own : e;
}

// Closes the job; for a pipe waits for the command, whose failure (non-zero exit, a signal)
// is printCommandFailed.
ErrorCode closePrinter(DiskAndPrinter& d) {
  PrinterJob& job = d.printer;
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
  const int pid = job.pid;
  int status = 0;
  Deadline deadline(d.settings.printerTimeoutMs);
  while (!commandEnded(pid, status)) {
    int wait = deadline.slice();
    if (wait == 0) {
      // It has its whole job; it may still print it. It is not waited for again.
      job.leftRunning.push_back(pid);
      job.pid = -1;
      endCommandSheet(job);
      return ErrorCode::printerTimeout;
    }
    ::poll(nullptr, 0, std::min(wait, 5));  // most commands end at once
  }
  job.pid = -1;
  ErrorCode e = commandResult(d, status);
  endCommandSheet(job);
  return e;
}

// "|command": the command runs under /bin/sh with the job on its standard input, in a process
// group of its own, so that ending it ends whatever it started. The terminal belongs to the
// screen: its standard output goes to /dev/null (lp, for one, reports its request id there),
// its standard error to the printer log. SIGPIPE and SIGXFSZ, ignored by this program, are
// set back to their defaults for the command.
ErrorCode openPipe(DiskAndPrinter& d, const std::string& command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return ErrorCode::ioError;
  // Only our end waits no longer than we say; the command reads as commands do.
  const int log = ::fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0 ? openCommandLog(d.settings, command) : -1;
  if (log < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return ErrorCode::ioError;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::string sh = "sh", dashC = "-c", cmd = command;
  char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  ::close(log);
  if (rc != 0) {
    ::close(fds[1]);
    return ErrorCode::ioError;
  }
  d.printer.fd = fds[1];
  d.printer.isPipe = true;
  d.printer.pid = pid;
  return ErrorCode::none;
}

bool isFifo(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

ErrorCode openPrinter(DiskAndPrinter& d) {
  ignoreHostSignals();  // a dead pipe must give EPIPE, not end the program
  reapLeftRunning(d.printer);
  const std::string& target = d.settings.printer;
  if (!target.empty() && target.front() == '|') return openPipe(d, target.substr(1));
  std::string path = target;
  if (path.empty()) {
    // The default printer: karvento.prn in the directory that was current at start.
    const std::string& wd = d.settings.workingDirectory;
    path = wd.empty() ? "karvento.prn" : (wd.back() == '/' ? wd : wd + "/") + "karvento.prn";
  }
  // Appended, not inherited by commands, and never waited on: a device or FIFO that is not
  // ready says so at once (a FIFO without a reader: ENXIO until one comes).
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  Deadline deadline(d.settings.printerTimeoutMs);
  for (;;) {
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) {
      d.printer.fd = fd;
      d.printer.isPipe = false;
      d.printer.pid = -1;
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
ErrorCode sendBounded(DiskAndPrinter& d, std::string& bytes) {
  PrinterJob& job = d.printer;
  std::size_t sent = 0;
  ErrorCode result = ErrorCode::none;
  Deadline deadline(d.settings.printerTimeoutMs);
  while (sent < bytes.size()) {
    ssize_t n = ::write(job.fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      deadline = Deadline(d.settings.printerTimeoutMs);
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
ErrorCode failPiece(DiskAndPrinter& d, ErrorCode e, off_t pieceStart) {
  if (pieceStart >= 0 && ::ftruncate(d.printer.fd, pieceStart) != 0) {
    // The failure already taken is the one to report.
  }
  e = failureOfCommand(d, e);
  dropJob(d.printer);
  return e;
}

// A new job after a failed command begins with the sheet that command was given. What of it
// times out is left to go first, as the rest of a piece is.
ErrorCode resendLostSheet(DiskAndPrinter& d) {
  PrinterJob& job = d.printer;
  if (!job.sheetLost) return ErrorCode::none;
  if (job.fd < 0) {
    if (ErrorCode e = openPrinter(d); e != ErrorCode::none) return e;
  }
  std::string rest = job.sheet;
  ErrorCode e = sendBounded(d, rest);
  if (e != ErrorCode::none && e != ErrorCode::printerTimeout) return failPiece(d, e, -1);
  job.sheetLost = false;
  // The sheet holds these bytes already: the rest owes it no piece.
  job.unsent = std::move(rest);
  job.piece.clear();
  return e;
}

ErrorCode sendPiece(DiskAndPrinter& d, std::string_view text, Bytes kind) {
  PrinterJob& job = d.printer;
  if (ErrorCode e = earlyEnd(d); e != ErrorCode::none) return e;
  std::string bytes = forPrinter(d.settings, text, kind);
  if (!job.unsent.empty()) {
    // The rest of the piece that timed out goes first; if this is that piece again, that is
    // all it needs.
    const bool repeated = bytes == job.piece;
    if (ErrorCode e = sendBounded(d, job.unsent); e != ErrorCode::none) {
      return e == ErrorCode::printerTimeout ? e : failPiece(d, e, -1);
    }
    if (job.isPipe) job.sheet += job.piece;
    forgetPiece(job);
    if (repeated) return ErrorCode::none;
  }
  if (ErrorCode e = resendLostSheet(d); e != ErrorCode::none) return e;
  if (job.fd < 0) {
    if (ErrorCode e = openPrinter(d); e != ErrorCode::none) return e;
  }
  off_t pieceStart = -1;
  struct stat st {};
  if (!job.isPipe && ::fstat(job.fd, &st) == 0 && S_ISREG(st.st_mode)) pieceStart = st.st_size;
  std::string rest = bytes;
  ErrorCode e = sendBounded(d, rest);
  if (e == ErrorCode::none) {
    if (job.isPipe) job.sheet += bytes;
    return e;
  }
  if (e != ErrorCode::printerTimeout || pieceStart >= 0) return failPiece(d, e, pieceStart);
  job.unsent = std::move(rest);
  job.piece = std::move(bytes);
  return e;
}

ErrorCode printBytes(DiskAndPrinter& d, std::string_view text, Bytes kind = Bytes::text) {
  if (text.empty()) return ErrorCode::none;
  ErrorCode e = sendPiece(d, text, kind);
  if (e == ErrorCode::none) d.printer.sheetStarted = kind == Bytes::text;
  return e;
}

ErrorCode formFeed(DiskAndPrinter& d) {
  if (!d.settings.printerFormFeed || !d.printer.sheetStarted) return ErrorCode::none;
  return printBytes(d, "\f", Bytes::control);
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

ErrorCode printText(DiskAndPrinter& d, std::string_view text) { return printBytes(d, text); }

ErrorCode endPrintLine(DiskAndPrinter& d) { return printBytes(d, "\r\n"); }

ErrorCode endPrintSheet(DiskAndPrinter& d) {
  if (ErrorCode e = resendLostSheet(d); e != ErrorCode::none) return e;
  if (ErrorCode e = formFeed(d); e != ErrorCode::none) return e;
  if (ErrorCode e = awaitSheetTaken(d); e != ErrorCode::none) return e;
  // The command has the sheet, and the user is asked to take it from the printer.
  d.printer.sheet.clear();
  return ErrorCode::none;
}

ErrorCode endPrintJob(DiskAndPrinter& d) {
  ErrorCode e = closePrinter(d);
  forgetLostSheet(d);
  return e;
}

void forgetLostSheet(DiskAndPrinter& d) {
  PrinterJob& job = d.printer;
  if (!job.sheetLost) return;
  job.sheetLost = false;
  endCommandSheet(job);
}

ErrorCode finishPrintJob(DiskAndPrinter& d) {
  // The command is waited for as it ends: no wait for the sheet before that.
  if (d.printer.unsent.empty()) {
    if (ErrorCode e = resendLostSheet(d); e != ErrorCode::none) return e;
    if (ErrorCode e = formFeed(d); e != ErrorCode::none) return e;
  }
  return closePrinter(d);
}

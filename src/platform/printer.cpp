// The line printer of DiskAndPrinter: a file, a device or a shell command (KARVENTO_PRINTER).
//
// A job opens with the first piece printed and ends with endPrintJob. Every piece is flushed at
// once, so that a failure is reported for the piece that met it; after a failure the stream is
// closed, and repeating the piece opens the printer afresh.
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/disk.h"
#include "platform/host_signals.h"

extern char** environ;

namespace {

// Closes the job; for a pipe waits for the command, whose failure (non-zero exit, a signal)
// is an input/output error.
ErrorCode closePrinter(DiskAndPrinter& d) {
  if (d.printerStream == nullptr) return ErrorCode::none;
  int err = std::fclose(d.printerStream) == 0 ? 0 : errno;
  d.printerStream = nullptr;
  ErrorCode result = err == 0 ? ErrorCode::none : printerErrorFromErrno(err);
  if (d.printerIsPipe && d.printerPid > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(d.printerPid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == d.printerPid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      result = ErrorCode::ioError;
    }
  }
  d.printerPid = -1;
  d.printerIsPipe = false;
  return result;
}

// "|command": the command runs under /bin/sh with the job on its standard input. Its standard
// output and error go to /dev/null, because the terminal belongs to the screen (lp, for one,
// reports its request id there); a failing command shows as its exit status. SIGPIPE and
// SIGXFSZ, ignored by this program, are set back to their defaults for the command.
ErrorCode openPipe(DiskAndPrinter& d, const std::string& command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return ErrorCode::ioError;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string sh = "sh", dashC = "-c", cmd = command;
  char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return ErrorCode::ioError;
  }
  std::FILE* f = ::fdopen(fds[1], "w");
  if (f == nullptr) {
    ::close(fds[1]);
    ::waitpid(pid, nullptr, 0);
    return ErrorCode::ioError;
  }
  d.printerStream = f;
  d.printerIsPipe = true;
  d.printerPid = pid;
  return ErrorCode::none;
}

ErrorCode openPrinter(DiskAndPrinter& d) {
  ignoreHostSignals();  // a dead pipe must give EPIPE, not end the program
  const std::string& target = d.settings.printer;
  if (!target.empty() && target.front() == '|') return openPipe(d, target.substr(1));
  std::string path = target;
  if (path.empty()) {
    // The default printer: karvento.prn in the directory that was current at start.
    const std::string& wd = d.settings.workingDirectory;
    path = wd.empty() ? "karvento.prn" : (wd.back() == '/' ? wd : wd + "/") + "karvento.prn";
  }
  std::FILE* f = std::fopen(path.c_str(), "ae");  // appended; "e": not inherited by commands
  if (f == nullptr) {
    ErrorCode e = printerErrorFromErrno(errno);
    return e == ErrorCode::outOfPaper ? ErrorCode::ioError : e;
  }
  // Unbuffered, so that a piece that fails halfway leaves nothing behind in a buffer that a
  // later close could still write.
  std::setvbuf(f, nullptr, _IONBF, 0);
  d.printerStream = f;
  d.printerIsPipe = false;
  d.printerPid = -1;
  return ErrorCode::none;
}

ErrorCode printBytes(DiskAndPrinter& d, std::string_view bytes) {
  if (bytes.empty()) return ErrorCode::none;
  if (d.printerStream == nullptr) {
    if (ErrorCode e = openPrinter(d); e != ErrorCode::none) return e;
  }
  std::string converted;
  if (d.settings.printerUtf8) {
    // A spooler that expects UTF-8 gets every byte as its glyph; the line end stays 13, 10.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
      if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
        converted += utf8FromCp437(bytes.substr(start, i - start));
        if (i < bytes.size()) converted += bytes[i];
        start = i + 1;
      }
    }
    bytes = converted;
  }
  // A printer file is cut back to where the piece began when the piece fails, so that
  // repeating it prints it once, not a fragment and then the whole.
  off_t pieceStart = -1;
  struct stat st {};
  if (!d.printerIsPipe && ::fstat(::fileno(d.printerStream), &st) == 0 && S_ISREG(st.st_mode)) {
    pieceStart = st.st_size;
  }
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), d.printerStream) == bytes.size();
  if (ok) ok = std::fflush(d.printerStream) == 0;
  if (!ok) {
    int err = errno;
    if (pieceStart >= 0) (void)::ftruncate(::fileno(d.printerStream), pieceStart);
    closePrinter(d);
    return printerErrorFromErrno(err);
  }
  return ErrorCode::none;
}

}  // namespace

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

ErrorCode endPrintJob(DiskAndPrinter& d) { return closePrinter(d); }

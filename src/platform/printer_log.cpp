/*
 * Opens the printer log afresh for each use, so a single line and a command's standard error pass
 * the same checks, and a refused log costs only its text.
 */
#include "platform/printer_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/name_rules.h"
#include "platform/own_files.h"

int openPrinterLog(const std::string& log) {
  if (log.empty()) return -1;
  // The directory is judged where the log has one of its own, not the root's.
  const std::string dir = parentDirectory(log);
  if (dir != "/" && dir != "." && !ownPrivateDirectory(dir)) return -1;
  // With O_NONBLOCK, a FIFO without a reader fails here with ENXIO instead of blocking.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // Judges the open descriptor, not the path, which could be replaced in between. F_SETFL then
  // clears O_NONBLOCK and keeps O_APPEND.
  if (::fstat(fd, &st) != 0 || !isOwnFile(st) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void appendToPrinterLog(const std::string& log, const std::string& line) {
  const int fd = openPrinterLog(log);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
    // Only the line is lost.
  }
  ::close(fd);
}

namespace {

std::string localTime() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::localtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

int openCommandLog(const std::string& log, const std::string& command) {
  appendToPrinterLog(log, "--- " + localTime() + " Druckbefehl: " + command);
  // A second open, since appendToPrinterLog has closed its own descriptor; this one is the
  // caller's to close.
  if (const int fd = openPrinterLog(log); fd >= 0) return fd;
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

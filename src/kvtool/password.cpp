#include "kvtool/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "kvtool/text_forms.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

bool readFirstLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (c == '\n') return true;
    line += c;
    if (line.size() > 4096) return false;
  }
}

// The terminal as it was before the echo went off, for a signal that ends kvtool while it waits:
// the shell must not be left without echo.
int echoTerminal = -1;
termios echoSettings{};
termios quietSettings{};

void restoreEcho(int sig) {
  if (echoTerminal >= 0) ::tcsetattr(echoTerminal, TCSAFLUSH, &echoSettings);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Ctrl-Z at the prompt: the shell gets its echo back while kvtool is stopped; `fg` must not show
// the rest of the password. What was typed before the stop is kept (TCSANOW).
void stopQuietly(int) {
  const int saved = errno;
  if (echoTerminal >= 0) ::tcsetattr(echoTerminal, TCSANOW, &echoSettings);
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  errno = saved;
}

void continueQuietly(int) {
  const int saved = errno;
  if (echoTerminal >= 0) ::tcsetattr(echoTerminal, TCSANOW, &quietSettings);
  std::signal(SIGTSTP, stopQuietly);
  errno = saved;
}

bool fromTerminal(const std::string& prompt, std::string& typed, std::string& error) {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = _("the database is protected: give --password-file FILE, or run kvtool on a terminal");
    return false;
  }
  termios before{};
  if (::tcgetattr(fd, &before) != 0) {
    ::close(fd);
    error = _("cannot turn off the echo of the terminal to ask for the password");
    return false;
  }
  echoTerminal = fd;
  echoSettings = before;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int sig : signals) std::signal(sig, restoreEcho);
  termios quiet = before;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  quiet.c_lflag |= ICANON;
  quietSettings = quiet;
  std::signal(SIGTSTP, stopQuietly);
  std::signal(SIGCONT, continueQuietly);
  bool ok = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  if (!ok) {
    error = _("cannot turn off the echo of the terminal to ask for the password");
  } else {
    // The prompt names the database as given: shown as a message is.
    const std::string shown = visibleText(prompt);
    (void)!::write(fd, shown.data(), shown.size());
    ok = readFirstLine(fd, typed);
    ::tcsetattr(fd, TCSAFLUSH, &before);
    (void)!::write(fd, "\n", 1);
    if (!ok) error = _("no password read from the terminal");
  }
  for (int sig : signals) std::signal(sig, SIG_DFL);
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  echoTerminal = -1;
  ::close(fd);
  return ok;
}

}  // namespace

bool obtainPassword(const std::string& passwordFile, const std::string& prompt, std::string& password,
                    std::string& error) {
  std::string typed;
  if (!passwordFile.empty()) {
    // "-" is standard input, as for the data; so a script can pipe the password in.
    const bool standardInput = passwordFile == "-";
    int fd = standardInput ? 0 : ::open(passwordFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = passwordFile + ": " + std::strerror(errno);
      return false;
    }
    bool ok = readFirstLine(fd, typed);
    if (!standardInput) ::close(fd);
    if (!ok) {
      error = standardInput ? std::string(_("standard input: cannot read the password"))
                            : messageText(_("%s: cannot read the password"), passwordFile.c_str());
      return false;
    }
  } else if (!fromTerminal(prompt, typed, error)) {
    return false;
  }
  if (!typed.empty() && typed.back() == '\r') typed.pop_back();
  ImportedText t;
  importedText(typed, t);
  if (!t.problem.empty()) {
    error = messageText(_("the password: %s"), t.problem.c_str());
    return false;
  }
  password = std::move(t.text);
  return true;
}

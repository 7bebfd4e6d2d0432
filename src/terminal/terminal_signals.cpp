#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "platform/stop_request.h"

namespace {

// Seen by the signal handlers.
volatile std::sig_atomic_t closingSignal = 0;
volatile std::sig_atomic_t restoreOnCrash = 0;
int wakeRead = -1;
int wakeWrite = -1;
termios keptModes{};
bool haveShellModes = false;
// What puts the terminal right from a crash, where curses cannot be called.
std::array<char, 256> crashReset{};
std::size_t crashResetLength = 0;

constexpr std::array<int, 4> closingSignals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
constexpr std::array<int, 5> crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, closingSignals.size()> closingBefore{};
std::array<struct sigaction, crashSignals.size()> crashBefore{};

void wake() {
  int saved = errno;
  char b = 0;
  if (wakeWrite >= 0 && ::write(wakeWrite, &b, 1) < 0) {
    // Full pipe: a wake-up is waiting already.
  }
  errno = saved;
}

void onClose(int sig) {
  closingSignal = sig;
  // A wait on the printer gives up too, so that the next key wait sees the signal.
  requestStop();
  wake();
}

void onResize(int) { wake(); }

void onCrash(int sig, siginfo_t* info, void*) {
  if (restoreOnCrash) {
    restoreOnCrash = 0;
    if (crashResetLength > 0 && ::write(STDOUT_FILENO, crashReset.data(), crashResetLength) < 0) {
      // Nothing more can be done from here.
    }
    if (haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &keptModes);
  }
  for (std::size_t i = 0; i < crashSignals.size(); ++i) {
    if (crashSignals[i] == sig) sigaction(sig, &crashBefore[i], nullptr);
  }
  // A fault comes again on return, to the handler that was there before (a sanitizer's, or
  // the default); a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) std::raise(sig);
}

void handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void handleCrash(int sig, struct sigaction* before) {
  struct sigaction sa {};
  sa.sa_sigaction = onCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(sig, &sa, before);
}

}  // namespace

sigset_t closingSignalSet() {
  sigset_t closing;
  sigemptyset(&closing);
  for (int sig : closingSignals) sigaddset(&closing, sig);
  return closing;
}

void keepShellModes() { haveShellModes = tcgetattr(STDIN_FILENO, &keptModes) == 0; }

const termios* shellModes() { return haveShellModes ? &keptModes : nullptr; }

bool openWakePipe() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  wakeRead = pipeFds[0];
  wakeWrite = pipeFds[1];
  return true;
}

void closeWakePipe() {
  ::close(wakeRead);
  ::close(wakeWrite);
  wakeRead = -1;
  wakeWrite = -1;
}

int wakeFd() { return wakeRead; }

void drainWakes() {
  char drain[64];
  while (::read(wakeRead, drain, sizeof drain) > 0) {
  }
}

void keepClosingHandlers() {
  for (std::size_t i = 0; i < closingSignals.size(); ++i) sigaction(closingSignals[i], nullptr, &closingBefore[i]);
}

void giveBackClosingHandlers() {
  for (std::size_t i = 0; i < closingSignals.size(); ++i) sigaction(closingSignals[i], &closingBefore[i], nullptr);
}

void clearCrashReset() { crashResetLength = 0; }

void addCrashReset(const char* bytes) {
  if (bytes == nullptr) return;
  for (const char* p = bytes; *p != '\0'; ++p) {
    // Padding ("$<5>") is for curses' output routine, not for the terminal.
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    if (crashResetLength < crashReset.size()) crashReset[crashResetLength++] = *p;
  }
}

void installSignalHandlers() {
  closingSignal = 0;
  for (int sig : closingSignals) handle(sig, sig == SIGWINCH ? onResize : onClose);
  for (std::size_t i = 0; i < crashSignals.size(); ++i) handleCrash(crashSignals[i], &crashBefore[i]);
}

void giveBackCrashHandlers() {
  for (std::size_t i = 0; i < crashSignals.size(); ++i) sigaction(crashSignals[i], &crashBefore[i], nullptr);
}

void armCrashReset(bool armed) { restoreOnCrash = armed ? 1 : 0; }

int closingSignalCaught() { return closingSignal; }

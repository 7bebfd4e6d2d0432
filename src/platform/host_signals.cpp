/*
 * Ignores SIGXFSZ and SIGPIPE process-wide, so such writes fail with EFBIG or EPIPE instead of
 * ending the program, and blocks other signals per thread for a scope.
 */
#include "platform/host_signals.h"

#include <pthread.h>

#include <csignal>
#include <initializer_list>

void ignoreHostSignals() {
  static const bool done = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// A new thread inherits this mask, so Closer's thread never runs the program's handlers for these
// signals.
ProgramSignalsBlocked::ProgramSignalsBlocked() {
  sigset_t quiet;
  sigemptyset(&quiet);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) sigaddset(&quiet, s);
  pthread_sigmask(SIG_BLOCK, &quiet, &before_);
}

ProgramSignalsBlocked::~ProgramSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

#include "platform/host_signals.h"

#include <csignal>

void ignoreHostSignals() {
  static const bool done = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

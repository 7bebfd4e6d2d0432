#include "platform/unfinished_write.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// The handler reads the path only while `noted` says it is whole.
char notedPath[PATH_MAX + 1];
std::atomic<bool> noted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onEndingSignal(int signal) {
  removeUnfinishedWrite();
  // The signal is blocked while its handler runs: raised again at its default, it ends the
  // process as it would have, once the handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void noteUnfinishedWrite(const char* path) {
  noted.store(false);
  const std::size_t length = std::strlen(path);
  if (length > PATH_MAX) return;
  std::memcpy(notedPath, path, length + 1);
  noted.store(true);
}

void forgetUnfinishedWrite() { noted.store(false); }

void removeUnfinishedWrite() {
  if (noted.exchange(false)) ::unlink(notedPath);
}

void removeUnfinishedWriteOnSignals() {
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal ignored by whoever started us stays ignored, as nohup expects.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

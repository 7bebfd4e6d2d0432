/*
 * Opens a pseudo-terminal pair and stops output on the line side, so bytes written there wait
 * until resume() lets them through to the master, where received() collects them.
 */
#include "offline_device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

OfflineDevice::OfflineDevice() {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
  const char* name = ::ptsname(master);
  if (name == nullptr) return;
  line = ::open(name, O_RDWR | O_NOCTTY);
  // Returning early leaves path empty; descriptors already opened stay in the members for the
  // destructor to close.
  if (line < 0 || ::tcflow(line, TCOOFF) != 0) return;
  path = name;
}

OfflineDevice::~OfflineDevice() {
  if (line >= 0) ::close(line);
  if (master >= 0) ::close(master);
}

void OfflineDevice::resume() const { ::tcflow(line, TCOON); }

std::string OfflineDevice::received(std::size_t wanted, int deadlineMs) const {
  std::string got;
  char buf[256];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (got.size() < wanted && std::chrono::steady_clock::now() < until) {
    // Polling in 20 ms slices rechecks the deadline even when nothing arrives.
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
  }
  return got;
}

#pragma once
// A device that takes no bytes, as a printer that is offline: a terminal line whose output is
// stopped. The line comes back with resume(); what was sent then arrives at the master.
#include <string>

struct OfflineDevice {
  int master = -1;
  int line = -1;
  std::string path;  // the device to print to; empty when none could be made

  OfflineDevice();
  ~OfflineDevice();
  OfflineDevice(const OfflineDevice&) = delete;
  OfflineDevice& operator=(const OfflineDevice&) = delete;

  void resume() const;
  // What arrived, waiting up to the deadline for `wanted` bytes.
  std::string received(std::size_t wanted, int deadlineMs) const;
};

#pragma once
// Processes a terminal test starts or watches: an X server, an emulator, the program in a pane.
#include <sys/types.h>

#include <string>
#include <vector>

// A process of the test's, ended (SIGTERM, then SIGKILL) and reaped by stop().
struct ChildProcess {
  pid_t pid = -1;

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // In a session of its own, with /dev/null as its standard files. `keep`: a descriptor the
  // program is to inherit (all others are closed on exec).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep = -1);
  bool ended();
  void stop();
};

// Gone, or a zombie nobody reaps (a container without an init that waits). A killed process's
// first thread turns zombie before the others have left, and they still hold its files and
// locks (the journal's thread may be inside a sync): ended is when no thread but that one stays.
bool processEnded(const std::string& pid);

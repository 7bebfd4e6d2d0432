#pragma once
// A disk that fails one call of the crash-safe write, for as long as the DiskFault lives (or
// until heal): the write's tests see each step fail as a sick or full disk makes it fail.
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "platform/write_calls.h"

// syncJournal is the journal's background sync, which no save takes.
enum class WriteStep { create, write, sync, close, link, rename, syncDirectory, syncJournal };

struct DiskFault {
  DiskFault(WriteStep step, int error);
  ~DiskFault();
  DiskFault(const DiskFault&) = delete;
  DiskFault& operator=(const DiskFault&) = delete;
  // The disk works again.
  void heal();
  // How often the step was tried while it failed.
  int tries() const;

 private:
  WriteCalls before;
  bool healed = false;
};

// Each step with each of the errors a disk gives: EIO, ENOSPC, EDQUOT.
struct FaultCase {
  WriteStep step;
  int error;
};
const char* stepName(WriteStep step);
const char* errorName(int error);
void PrintTo(const FaultCase& c, std::ostream* os);
// Every step with every error.
std::vector<FaultCase> everyFault();
// The same without the backup's link: for a write that keeps no backup (a new file, an export).
std::vector<FaultCase> everyFaultButTheBackup();
// A test name for the case: "renameENOSPC".
std::string faultName(const FaultCase& c);

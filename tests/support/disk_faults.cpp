/*
 * Makes one step of the crash-safe write fail with a chosen errno. A DiskFault copies the host's
 * table of calls, puts a failing function in the place of one of them and installs the copy;
 * heal(), at the latest from the destructor, puts back the table it replaced. The failing
 * functions carry no state, so the errno and the count of tries lie in globals that one DiskFault
 * shares with the next.
 */
#include "disk_faults.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

// A journal's syncing thread meets the fault too.
std::atomic<int> failWith = 0;
std::atomic<int> failedTries = 0;

int fail() {
  ++failedTries;
  errno = failWith;
  return -1;
}

int createFails(char*, int) { return fail(); }
ssize_t writeFails(int, const iovec*, int) { return fail(); }
int syncFails(int) { return fail(); }
int closeFails(int fd) {
  // The descriptor goes all the same, as close(2) lets it go on an error.
  hostWriteCalls().close(fd);
  // After the real close, which may set errno itself: the chosen error has to be the last one set.
  return fail();
}
int renameFails(const char*, const char*, unsigned) { return fail(); }
int linkFails(const char*, const char*) { return fail(); }

}  // namespace

DiskFault::DiskFault(WriteStep step, int error) {
  failWith = error;
  failedTries = 0;
  // Starts from the host's calls, not from the installed ones: a DiskFault made while another
  // lives takes over from it and does not add a second failing step.
  WriteCalls calls = hostWriteCalls();
  switch (step) {
    case WriteStep::create: calls.createTemporary = createFails; break;
    case WriteStep::write: calls.write = writeFails; break;
    case WriteStep::sync: calls.sync = syncFails; break;
    case WriteStep::close: calls.close = closeFails; break;
    case WriteStep::link: calls.link = linkFails; break;
    case WriteStep::rename: calls.rename = renameFails; break;
    case WriteStep::syncDirectory: calls.syncDirectory = syncFails; break;
    case WriteStep::syncJournal: calls.syncJournal = syncFails; break;
  }
  before = replaceWriteCalls(calls);
}

DiskFault::~DiskFault() { heal(); }

void DiskFault::heal() {
  // The old table goes back once: the destructor runs after a test's own heal() and must not undo
  // a table installed since.
  if (healed) return;
  replaceWriteCalls(before);
  healed = true;
}

int DiskFault::tries() const { return failedTries; }

const char* stepName(WriteStep step) {
  switch (step) {
    case WriteStep::create: return "create";
    case WriteStep::write: return "write";
    case WriteStep::sync: return "sync";
    case WriteStep::close: return "close";
    case WriteStep::link: return "link";
    case WriteStep::rename: return "rename";
    case WriteStep::syncDirectory: return "syncDirectory";
    case WriteStep::syncJournal: return "syncJournal";
  }
  return "?";
}

const char* errorName(int error) {
  switch (error) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EDQUOT: return "EDQUOT";
    default: return "other";
  }
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << stepName(c.step) << " fails with " << errorName(c.error); }

std::vector<FaultCase> everyFault() {
  std::vector<FaultCase> cases;
  // Seven steps with three errors each make 21 cases, 18 of them without the link.
  for (WriteStep s : {WriteStep::create, WriteStep::write, WriteStep::sync, WriteStep::close, WriteStep::link,
                      WriteStep::rename, WriteStep::syncDirectory}) {
    for (int e : {EIO, ENOSPC, EDQUOT}) cases.push_back({s, e});
  }
  return cases;
}

std::vector<FaultCase> everyFaultButTheBackup() {
  std::vector<FaultCase> cases = everyFault();
  std::erase_if(cases, [](const FaultCase& c) { return c.step == WriteStep::link; });
  return cases;
}

std::string faultName(const FaultCase& c) { return std::string(stepName(c.step)) + errorName(c.error); }

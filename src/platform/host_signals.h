#pragma once
#include <csignal>

// Once for the whole program, from the first use of the disk or the printer on: a file-size
// limit then gives EFBIG (diskFull) instead of ending the program, and a printer pipe whose reader
// died gives EPIPE (ioError). A printer command gets both back at their defaults.
void ignoreHostSignals();

// While one lives, the calling thread takes none of the program's own signals, and a thread it
// starts takes none for its whole life: their handlers run where the program waits for keys,
// never on a helper.
class ProgramSignalsBlocked {
 public:
  ProgramSignalsBlocked();
  ~ProgramSignalsBlocked();
  ProgramSignalsBlocked(const ProgramSignalsBlocked&) = delete;
  ProgramSignalsBlocked& operator=(const ProgramSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

#pragma once
// Runs of the program one after the other in one directory, as the journal meets them: a run
// that is killed, the next run there (what it leaves hidden: hiddenFiles of files.h).
#include <string>

#include "database_files.h"
#include "files.h"
#include "program_fixture.h"

// What another run saved in the file meanwhile.
inline const std::string savedElsewhere = "\r\n0,1\r\nName\r\nOrt\r\nNeu\r\nda\r\n";

// A run that is killed: its locks go with the process, its files stay as they are.
inline void killed(App& app) {
  app.journal.file = JournalFile{};
  releaseOwnedFile(app.disk);
}

// The next run, in the directory of the one before.
inline void runsIn(TestProgram& next, const TestProgram& before) {
  initDisk(next.app.disk, scratchDriveSettings(before.dir, 10'000'000));
}

inline void enterThree(TestProgram& t) {
  t.key('1');
  for (const char* name : {"Becker", "Zander", "Fischer"}) t.type(name).enter().type("Ort").enter();
  t.esc();
}

#pragma once
#include "ui/layer.h"

#include <functional>
#include <string>

#include "platform/errors.h"

struct App;

// The one retry point: runs a step that may fail; on failure the recovery shows the cause and
// the user repeats the step ("Wiederholen": the step runs again), starts the operation afresh
// or leaves (both unwind out of here).
void attempt(App& app, const std::function<ErrorCode()>& step);

// The file that a step which writes or deletes it may find write-protected (fileProtected):
// the recovery then lifts the protection, after asking the file's password unless it is the
// one this database was loaded or saved with, and repeats the step.
struct UnlockTarget {
  std::string file;
  bool named = false;  // one file of a mask: the password question says which
};
void attempt(App& app, const std::function<ErrorCode()>& step, const UnlockTarget& unlock);

// Memory ran out outside a step (in a dialog, in the editor): the operation has stopped where
// it was and cannot be picked up there, so "Wiederholen" starts it again as "Neue Eingabe"
// does. Unwinds in every case.
[[noreturn]] void recoverFromOutOfMemory(App& app);

// The cause text for an error code ("" for codes without one of their own).
std::string causeText(ErrorCode code);

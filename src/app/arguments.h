#pragma once
#include "app/layer.h"

#include <string>

// What the command line asks for. An argument that starts with '-' is an option, up to "--";
// the other arguments, and all after "--", form the name of the database to load, so that a
// name may start with '-'. The first option that is not -r decides.
struct CommandLine {
  enum class Action { run, help, version, usageError } action = Action::run;
  bool readOnly = false;     // -r, --read-only
  std::string databaseName;  // the name arguments joined as commandTail joins them
  std::string badOption;     // the argument that made a usage error
};

CommandLine parseCommandLine(int argc, char** argv);

// The one line that tells how the program is called.
extern const char* const usageLine;

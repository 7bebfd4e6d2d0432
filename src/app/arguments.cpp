/*
 * Turns argv into a CommandLine in one pass: names are gathered as pointers into argv and joined
 * at the end by commandTail, while help, version or an unknown option ends the pass at once.
 */
#include "app/arguments.h"

#include <string_view>
#include <vector>

#include "app/program.h"
#include "platform/translate.h"

const char* const usageLine =
    N_("Usage: karvento [-h|--help] [-V|--version] [-r|--read-only] [--] [DATABASE]");

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine result;
  std::vector<char*> names = {argc > 0 ? argv[0] : nullptr};  // commandTail skips the program's name
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument counts as a name, and testing for it first keeps front() from being called
    // on an empty view.
    if (!options || arg.empty() || arg.front() != '-') {
      names.push_back(argv[i]);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-r" || arg == "--read-only") {
      result.readOnly = true;
    } else {
      if (arg == "-h" || arg == "--help") {
        result.action = CommandLine::Action::help;
      } else if (arg == "-V" || arg == "--version") {
        result.action = CommandLine::Action::version;
      } else {
        result.action = CommandLine::Action::usageError;
        result.badOption = arg;
      }
      // Leaves before commandTail runs, so databaseName stays empty: "ADRESSEN --help" gives help
      // and no name.
      return result;
    }
  }
  result.databaseName = commandTail(static_cast<int>(names.size()), names.data());
  return result;
}

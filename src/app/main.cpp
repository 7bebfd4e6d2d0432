/*
 * Takes the process from its command line to its exit status. Help, version and usage errors are
 * answered on the plain terminal and end there; otherwise the environment's settings are checked,
 * the disk is set up and the terminal is started, in that order, before runProgram takes over.
 * However the run ends, by return or by one of the exceptions caught here, the terminal is
 * restored before main writes a message or returns. The status is 0 for success, 2 for a wrong
 * option or refused setting, 1 for other failures, and 128 plus the number for a signal.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/arguments.h"
#include "app/program.h"
#include "platform/disk.h"
#include "platform/message.h"
#include "platform/settings.h"
#include "platform/translate.h"
#include "terminal/terminal.h"
#include "ui/app.h"

namespace {

// In pieces of a few lines, each whole for its translator, who aligns its columns anew.
void printUsage() {
  std::fputs(_("Usage: karvento [-r] [DATABASE]\n"
               "       karvento -- DATABASE   (a name that begins with \"-\")\n"
               "\n"
               "KARVENTO, the card index for the text screen (80 x 25).\n"
               "DATABASE: the name of a database without \".kvt\"; it is loaded at the start.\n"),
             stdout);
  std::fputs(_("\n"
               "Settings (environment variables):\n"
               "  KARVENTO_DRIVES           drives, e.g. \"A=/media/usb;D=/home/anna\" (C: is /)\n"
               "  KARVENTO_MEMORY           memory in bytes, by which the capacity is sized\n"
               "  KARVENTO_PRINTER          printer: a file or a device, or \"|command\"\n"
               "                            (default: karvento.prn)\n"
               "  KARVENTO_PRINTER_CHARSET  \"utf-8\" turns the printout into UTF-8\n"
               "  KARVENTO_PRINTER_TIMEOUT  seconds the printer may stay silent at most\n"
               "                            (default: 5)\n"
               "  KARVENTO_PRINTER_FORMFEED \"1\" sends a form feed at every change of sheet\n"
               "  XDG_STATE_HOME            folder of the printer log karvento/printer.log,\n"
               "                            into which print commands write their errors\n"
               "                            (default: ~/.local/state)\n"
               "  NO_COLOR                  set: without colours, as on a terminal without them\n"
               "  KARVENTO_BACKUP           backup on saving: simple (NAME.kvt~, the default),\n"
               "                            numbered (NAME.kvt.~1~, ~2~, ...), existing or off\n"
               "  KARVENTO_READ_ONLY        \"1\": read only, as -r\n"),
             stdout);
  std::fputs(_("\n"
               "  -r, --read-only  read only: loads a database even while another run is\n"
               "                   editing it, and saves nothing; showing, printing and listing\n"
               "                   work, entering, changing, deleting, saving and creating do\n"
               "                   not. What the other run saves afterwards shows only after a\n"
               "                   new load.\n"
               "  -h, --help       this help\n"
               "  -V, --version    the version\n"),
             stdout);
}

// The help or the version: a full disk or a closed pipe that took none of it is no success.
int written() {
  // Output is buffered, so an error may surface only at this flush; ferror adds one from an
  // earlier write. Where errno is 0, EIO stands in so that the message still names an error.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    writeMessage(_("karvento: standard output: %s"), std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the first _() lookup, so that usage and error messages can be translated too.
  startTranslations();
  const CommandLine line = parseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::help:
      printUsage();
      return written();
    case CommandLine::Action::version:
      std::puts("karvento " KARVENTO_VERSION);
      return written();
    case CommandLine::Action::usageError:
      writeMessage(_("karvento: unknown option \"%s\""), line.badOption.c_str());
      // The translated line is passed as an argument, not as the format, so a percent sign in it
      // would print as it stands.
      writeMessage("%s", _(usageLine));
      return 2;
    case CommandLine::Action::run:
      break;
  }
  DiskSettings settings = settingsFromEnvironment();
  // Reports each refused setting before giving up, so that several can be corrected after one run.
  for (const std::string& why : settings.refused) writeMessage("karvento: %s", why.c_str());
  if (!settings.refused.empty()) return 2;
  // Either source can switch read-only on and neither can switch it off again: with the
  // environment asking for it, leaving out -r changes nothing. It must be merged here, since
  // initDisk is handed the settings by move.
  settings.readOnly = settings.readOnly || line.readOnly;
  // Static storage keeps the object off the stack and lets it live until after main has returned,
  // when the terminal is already restored.
  static Program program;
  App& app = program.app;
  initDisk(app.disk, std::move(settings));
  std::string whyNot;
  if (!startTerminal(app.console, whyNot)) {
    writeMessage("karvento: %s", whyNot.c_str());
    return 1;
  }
  int status = 0;
  try {
    runProgram(program, line.databaseName);
  } catch (const EndProgram&) {
  } catch (const TerminalClosed& closed) {
    // Follows the shell's convention: SIGHUP (1) gives 129, SIGTERM (15) gives 143. A terminal
    // that closed without a signal gives 1.
    status = closed.signal != 0 ? 128 + closed.signal : 1;
  } catch (const std::bad_alloc&) {
    // Restored first, so that the message lands on the user's ordinary screen. This handler has to
    // stand before the one for std::exception, which is a base of bad_alloc and would take it
    // otherwise.
    restoreTerminal();
    writeMessage("%s", _("karvento: not enough memory"));
    return 1;
  } catch (const std::exception& e) {
    restoreTerminal();
    // The C++ library's own words, in English.
    writeMessage("karvento: %s", e.what());
    return 1;
  }
  restoreTerminal();
  return status;
}

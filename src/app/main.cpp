#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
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

void printUsage() {
  std::printf("%s\n", _("Usage: karvento [-r] [DATABASE]"));
  std::puts(
      "        karvento -- DATENBANK   (ein Name, der mit \"-\" beginnt)\n"
      "\n"
      "KARVENTO, die Kartei f\xc3\xbcr den Textbildschirm (80 x 25).\n"
      "DATENBANK: Name einer Datenbank ohne \".kvt\"; sie wird beim Start geladen.\n"
      "\n"
      "Einstellungen (Umgebungsvariablen):\n"
      "  KARVENTO_DRIVES           Laufwerke, z. B. \"A=/media/usb;D=/home/anna\" (C: ist /)\n"
      "  KARVENTO_MEMORY           Speicher in Bytes, nach dem sich die Kapazit\xc3\xa4t richtet\n"
      "  KARVENTO_PRINTER          Drucker: Datei oder Ger\xc3\xa4t, oder \"|Befehl\" (Standard: karvento.prn)\n"
      "  KARVENTO_PRINTER_CHARSET  \"utf-8\" wandelt die Druckausgabe in UTF-8\n"
      "  KARVENTO_PRINTER_TIMEOUT  Sekunden, die der Drucker h\xc3\xb6" "chstens schweigen darf (Standard: 5)\n"
      "  KARVENTO_PRINTER_FORMFEED \"1\" sendet bei jedem Blattwechsel einen Seitenvorschub\n"
      "  XDG_STATE_HOME            Ordner des Druckprotokolls karvento/printer.log, in das\n"
      "                            Druckbefehle ihre Fehler schreiben (Standard: ~/.local/state)\n"
      "  NO_COLOR                  gesetzt: ohne Farben, wie auf einem Terminal ohne sie\n"
      "  KARVENTO_BACKUP           Sicherungskopie beim Speichern: simple (NAME.kvt~, Standard),\n"
      "                            numbered (NAME.kvt.~1~, ~2~, ...), existing oder off\n"
      "  KARVENTO_READ_ONLY        \"1\": nur lesen, wie -r\n"
      "\n"
      "  -r, --read-only  nur lesen: l\xc3\xa4" "dt eine Datenbank auch, w\xc3\xa4hrend ein anderer Lauf sie\n"
      "                   bearbeitet, und speichert nichts; Anzeigen, Drucken und Auflisten\n"
      "                   gehen, Eingeben, \xc3\x84ndern, L\xc3\xb6schen, Speichern und Erstellen nicht.\n"
      "                   Was der andere Lauf danach speichert, zeigt erst ein neues Laden.\n"
      "  -h, --help       diese Hilfe\n"
      "  -V, --version    die Version");
}

// The help or the version: a full disk or a closed pipe that took none of it is no success.
int written() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    writeMessage(_("karvento: standard output: %s"), std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
      writeMessage("%s", _(usageLine));
      return 2;
    case CommandLine::Action::run:
      break;
  }
  DiskSettings settings = settingsFromEnvironment();
  for (const std::string& why : settings.refused) writeMessage("karvento: %s", why.c_str());
  if (!settings.refused.empty()) return 2;
  settings.readOnly = settings.readOnly || line.readOnly;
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
    status = closed.signal != 0 ? 128 + closed.signal : 1;
  } catch (const std::exception& e) {
    restoreTerminal();
    writeMessage("karvento: %s", e.what());
    return 1;
  }
  restoreTerminal();
  return status;
}

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/program.h"
#include "platform/disk.h"
#include "terminal/terminal.h"
#include "ui/app.h"

namespace {

void printUsage() {
  std::puts(
      "Aufruf: karvento [DATENBANK]\n"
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
      "\n"
      "  --help     diese Hilfe\n"
      "  --version  die Version");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("karvento " KARVENTO_VERSION);
    return 0;
  }
  static App app;
  initDisk(app.disk, settingsFromEnvironment());
  std::string whyNot;
  if (!startTerminal(app.console, whyNot)) {
    std::fprintf(stderr, "%s\n", whyNot.c_str());
    return 1;
  }
  int status = 0;
  try {
    runProgram(app, commandTail(argc, argv));
  } catch (const EndProgram&) {
  } catch (const TerminalClosed& closed) {
    status = closed.signal != 0 ? 128 + closed.signal : 1;
  } catch (const std::exception& e) {
    restoreTerminal();
    std::fprintf(stderr, "KARVENTO: %s\n", e.what());
    return 1;
  }
  restoreTerminal();
  return status;
}

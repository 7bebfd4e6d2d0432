// Placeholder until the operation is built: title, frame, ESC back to the main menu.
#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/frame.h"
#include "shell/operations.h"

void listDatabases(App& app) {
  writeAt(app, 1, 31, cp437("Datenbanken anzeigen"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}

void deleteDatabase(App& app) {
  writeAt(app, 1, 32, cp437("Datenbank löschen"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}


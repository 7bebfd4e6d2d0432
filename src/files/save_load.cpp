// Placeholder until the operation is built: title, frame, ESC back to the main menu.
#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/frame.h"
#include "shell/operations.h"

void loadDatabase(App& app) {
  writeAt(app, 1, 33, cp437("Datenbank laden"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}

void saveDatabase(App& app) {
  writeAt(app, 1, 31, cp437("Datenbank speichern"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}

void loadDatabaseFile(App&, const std::string&) {}

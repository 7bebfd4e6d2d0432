// Placeholder until the operation is built: title, frame, ESC back to the main menu.
#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/frame.h"
#include "shell/operations.h"

void createDatabase(App& app) {
  writeAt(app, 1, 31, cp437("Datenbank erstellen"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}


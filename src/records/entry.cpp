// Placeholder until the operation is built: title, frame, ESC back to the main menu.
#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/frame.h"
#include "shell/operations.h"

void enterRecords(App& app) {
  writeAt(app, 1, 32, cp437("Datensatz eingeben"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}

void changeRecord(App& app) {
  writeAt(app, 1, 33, cp437("Datensatz ändern"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}


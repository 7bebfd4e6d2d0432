// Placeholder until the operation is built: title, frame, ESC back to the main menu.
#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/frame.h"
#include "shell/operations.h"

void selectionScreen(App& app) {
  writeAt(app, 1, 32, cp437(app.shell.menuChoice == 2 ? "Datensatz anzeigen" : app.shell.menuChoice == 3 ? "Datensatz drucken" : "Datensatz löschen"));
  showFrame(app);
  app.shell.choiceLow = '1';
  app.shell.choiceHigh = '0';
  readChoice(app);
}


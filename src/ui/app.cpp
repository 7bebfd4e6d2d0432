#include "ui/app.h"

void initShell(App& app) {
  app.shell.fillDots.assign(50, static_cast<char>(250));
  app.shell.listMask = "*";
  app.shell.recordWord = "Datensatz ";
  app.shell.databaseWord = "Datenbank ";
  app.shell.spacingLines = 1;
}

void backToMainMenu() { throw LeaveOperation{false}; }

void restartOperation() { throw LeaveOperation{true}; }

void escapeToMainMenu(App& app) {
  if (app.shell.escapeLevel > 1) app.recovery.active = false;
  backToMainMenu();
}

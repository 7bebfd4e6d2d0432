#include "ui/app.h"

void initShell(App& app) {
  app.shell.listMask = "*";
  app.shell.spacingLines = 1;
}

void backToMainMenu() { throw LeaveOperation{false}; }

void restartOperation() { throw LeaveOperation{true}; }

void escapeToMainMenu(App& app) {
  if (recovering(app.shell)) app.shell.mode = RunMode::operation;
  backToMainMenu();
}

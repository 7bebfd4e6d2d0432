/*
 * Sets the shell's starting values and turns the ways out of an operation into LeaveOperation
 * exceptions.
 */
#include "ui/app.h"

void initShell(App& app) {
  app.shell.listMask = "*";
  app.shell.spacingLines = 1;
}

void backToMainMenu() { throw LeaveOperation{false}; }

void restartOperation() { throw LeaveOperation{true}; }

void escapeToMainMenu(Shell& shell) {
  // Must precede the throw, or recovering() would stay true after the unwinding.
  if (recovering(shell)) shell.mode = RunMode::operation;
  backToMainMenu();
}

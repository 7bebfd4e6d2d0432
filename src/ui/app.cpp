/*
 * Leaves an operation by exception; ESC closes a running recovery first.
 */
#include "ui/app.h"

void backToMainMenu() { throw LeaveOperation{false}; }

void restartOperation() { throw LeaveOperation{true}; }

void escapeToMainMenu(Shell& shell) {
  if (recovering(shell)) shell.mode = RunMode::operation;
  backToMainMenu();
}

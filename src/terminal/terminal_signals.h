#pragma once
#include "terminal/layer.h"

#include <signal.h>
#include <termios.h>

// The signals a run answers while it has the terminal. A closing signal (SIGTERM, SIGHUP,
// SIGINT) or a resize wakes the key wait through a pipe; a crash puts the terminal back with
// bytes prepared beforehand, since curses cannot be called from a signal handler.

// The closing signals and the resize: blocked while the terminal is taken, so that none comes
// before the handlers that give it back are in place.
sigset_t closingSignalSet();

// Keeps the shell's terminal modes, for the questions at start and for a crash to give back;
// the kept modes, nullptr when there are none.
void keepShellModes();
const termios* shellModes();

// The pipe through which the handlers wake the key wait; false, with errno, when it cannot be
// made. closeWakePipe closes it again.
bool openWakePipe();
void closeWakePipe();
// Its read end, for the key wait's poll, and the emptying of it after a wake-up.
int wakeFd();
void drainWakes();

// The closing signals' handlers from before curses, which puts its own in place of some; given
// back at the end, or after a start that failed.
void keepClosingHandlers();
void giveBackClosingHandlers();

// What a crash writes to the terminal, made of terminfo strings added one by one (curses'
// padding left out).
void clearCrashReset();
void addCrashReset(const char* bytes);

// Our handlers in place of the closing signals' and the crashes'; giveBackCrashHandlers puts
// back the crash handlers that were there before.
void installSignalHandlers();
void giveBackCrashHandlers();
// While armed, a crash writes the reset and gives back the shell's modes, once.
void armCrashReset(bool armed);

// The closing signal that came since the handlers were installed; 0: none.
int closingSignalCaught();

#pragma once
#include "terminal/layer.h"

#include <string>

#include "terminal/console.h"

// The real terminal behind a Console: it shows the screen model and reads the keys.

// Thrown from the console's nextKey when the terminal is gone: SIGTERM, SIGHUP, SIGINT
// (from outside, or Ctrl-C while the notice of a small window is shown: otherwise raw mode
// makes it a key) or the end of input. The terminal is
// already restored then; the caller unwinds and ends.
struct TerminalClosed {
  int signal = 0;  // the signal that ended the run, 0 for the end of input
};

// Takes over the terminal and installs `console.nextKey` and `console.beepSink`. The
// console must outlive the session. False, with a reason for the user (a sentence without
// its subject, the program's name, which the caller puts before it), when standard input
// and output are not a usable terminal; nothing is changed then.
bool startTerminal(Console& console, std::string& whyNot);

// Gives the terminal back as it was. Safe to call twice; also runs at exit.
void restoreTerminal();

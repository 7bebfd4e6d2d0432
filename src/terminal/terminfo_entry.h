#pragma once
#include "terminal/layer.h"

// What the terminal database says of a terminal, read before curses takes it over: the start
// asks the terminal its questions only once it knows the terminal can be used.
struct TerminfoEntry {
  bool found = false;
  bool addressesCursor = false;  // cup: rows can be placed
  bool setsCursorStyle = false;  // Ss: the cursor's style can be set
};

TerminfoEntry terminfoEntry(const char* name);

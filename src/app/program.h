#pragma once
#include "app/layer.h"

#include <string>

#include "files/file_state.h"
#include "records/print.h"
#include "records/search.h"
#include "ui/app.h"

// Everything the program keeps for the whole run, one instance of each: what the shell and
// every operation share, and beside it the state that one operation alone keeps, which only
// this layer sees together with the rest.
struct Program {
  App app;
  SearchState search;
  PrintState print;
  FileState files;
};

// The command tail in code page 437: the arguments joined by single blanks, leading blanks
// dropped; a character without an exact form is a mark that reaches no file.
std::string commandTail(int argc, char** argv);

// Runs the program until Alt-X in the main menu (EndProgram) or until the keys run out.
void runProgram(Program& program, const std::string& tail);

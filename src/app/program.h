#pragma once
#include "app/layer.h"

#include <string>

struct App;

// The command tail in code page 437: the arguments joined by single blanks, leading blanks
// dropped; a character without an exact form is a mark that reaches no file.
std::string commandTail(int argc, char** argv);

// Runs the program until Alt-X in the main menu (EndProgram) or until the keys run out.
void runProgram(App& app, const std::string& tail);

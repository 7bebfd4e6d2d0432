#pragma once
#include "app/layer.h"

#include "app/operations.h"

struct Program;

// Draws the main screen from the table of operations and waits for a choice the database
// allows. `choice` is the choice read last: it comes in as the one before.
void showMainMenu(Program& program, MenuChoice& choice);
// Clears the screen and starts the operation.
void runMenuChoice(Program& program, MenuChoice choice);
// The start column of a text centred on the main screen: halves go to the even neighbour.
int mainScreenCentre(int length);

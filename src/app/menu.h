#pragma once
#include "app/layer.h"

#include "app/operations.h"

struct App;

// Draws the main screen from the table of operations and waits for a choice the database
// allows. `choice` is the choice read last: it comes in as the one before.
void showMainMenu(App& app, MenuChoice& choice);
// Clears the screen and starts the operation.
void runMenuChoice(App& app, MenuChoice choice);
// The start column of a text centred on the main screen: halves go to the even neighbour.
int mainScreenCentre(int length);

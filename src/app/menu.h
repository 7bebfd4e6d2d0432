#pragma once

struct App;

// Draws the main screen and waits for a choice it accepts; sets menuChoice.
void showMainMenu(App& app);
// Clears the screen and starts the operation of menuChoice.
void runMenuChoice(App& app);
// The start column of a text centred on the main screen: halves go to the even neighbour.
int mainScreenCentre(int length);

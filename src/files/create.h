#pragma once
#include "files/layer.h"

struct App;

// Creating a database: the number of lines, a fresh store, then the line naming.
void createDatabase(App& app);

// Names the lines and sets the password of the database in memory; ends at the main menu.
void defineLines(App& app);

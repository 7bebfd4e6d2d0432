#pragma once

struct App;

// Names the lines and sets the password of the database in memory; ends at the main menu.
void defineLines(App& app);

#pragma once

struct App;

// Menu choice 0: the database files a mask matches, fifteen names to a screen.
void listDatabases(App& app);

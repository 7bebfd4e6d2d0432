#pragma once

struct App;

// Deletes what db.filePath names: one file, or every database file a mask matches, each with
// its own retry, a protected one after its password.
void removeDatabaseFile(App& app);

#pragma once
#include "files/layer.h"

struct App;

// Deleting database files: the file dialog, then the deletion without a question.
void deleteDatabase(App& app);

// Deletes what db.filePath names: one file, or every database file a mask matches, each with
// its own retry, a protected one after its password.
void removeDatabaseFile(App& app);

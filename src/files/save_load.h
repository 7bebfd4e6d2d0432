#pragma once
#include "files/layer.h"

#include <string>

struct App;
struct FileState;

// Saving: the file dialog, then the write.
void saveDatabase(App& app);
// Loading: the file dialog, then the load.
void loadDatabase(App& app, FileState& files);
// Loads NAME.kvt (a drive and directories allowed), all or nothing; the command-line load too.
void loadDatabaseFile(App& app, FileState& files, const std::string& name);

// The save from the writing of the file onward, with filePath already set. The recovery comes
// back into its write after it has lifted the file's write protection.
void writeDatabaseFile(App& app);

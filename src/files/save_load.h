#pragma once

struct App;

// The save from the writing of the file onward, with filePath already set. The recovery comes
// back into its write after it has lifted the file's write protection.
void writeDatabaseFile(App& app);

#pragma once
#include "files/layer.h"

struct App;
struct FileState;

// The listing: the database files a mask matches, fifteen names to a screen.
void listDatabases(App& app, FileState& files);

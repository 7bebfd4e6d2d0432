#pragma once
#include "files/layer.h"

#include <string>

struct App;

// The file dialog: shows the current directory, edits a name, carries out a drive and a
// directory typed before it, and returns the bare name (the caller appends ".kvt").
std::string selectFile(App& app, std::string name);

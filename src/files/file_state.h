#pragma once
#include "files/layer.h"

#include <string>

// What the operations on database files keep for the whole run.
struct FileState {
  // The listing's mask, with the extension it appended: offered again by the next listing.
  std::string listMask = "*";
  // A database was loaded in a run that only reads: the next main screen says so, once.
  bool readOnlyLoaded = false;
};

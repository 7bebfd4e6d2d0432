#pragma once
#include "kvtool/layer.h"

// A database's backup put back in its place.
#include <cstdint>
#include <string>

// Swaps NAME.kvt with its backup (number 0: NAME.kvt~, or the newest NAME.kvt.~N~ where there
// is none; else NAME.kvt.~number~), so that the file it replaces stays as that backup. Says
// what it did on standard output; 0 done, 1 failed (no such backup, the file held by a run).
int runRestore(const std::string& name, std::int64_t number);

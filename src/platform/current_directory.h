#pragma once
#include <string>
#include <string_view>

#include "platform/errors.h"

struct DiskAndPrinter;

// "A" or "A:" becomes the current drive. pathNotFound for a letter that names no drive, driveNotReady for a drive
// whose directory is not there.
ErrorCode changeDrive(DiskAndPrinter& d, std::string_view letter);
// The current directory of the path's drive (the current drive stays, as in DOS). pathNotFound for a
// directory that is not there, a drive that is not known included.
ErrorCode changeDirectory(DiskAndPrinter& d, std::string_view path);
// The current drive and its directory, "C:\DATEN" ("C:\" at the root).
std::string currentDirectory(const DiskAndPrinter& d);

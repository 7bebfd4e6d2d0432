#pragma once
#include "kvtool/layer.h"

// A database named on kvtool's command line: where it lies, and reading it as the program does.
#include <string>
#include <string_view>

#include "core/store.h"
#include "platform/disk.h"
#include "platform/errors.h"

struct DatabasePlace {
  DiskAndPrinter disk;
  std::string name;   // the file as the disk layer takes it (code page 437), ".kvt" included
  std::string shown;  // as given on the command line, for messages
};

// NAME as the program takes it: "D:\ADRESSEN", drives from KARVENTO_DRIVES, case-blind,
// ".kvt" added. A NAME that already ends in ".kvt", or is a backup's, is a path on the host, taken as it is,
// so that the names a shell completes work too. False with the reason when the name cannot
// be a database file's.
bool placeDatabase(std::string_view arg, DatabasePlace& place, std::string& error);

// Where a protected database's password comes from: the first line of this file, or, when it
// is empty, the terminal.
struct PasswordSource {
  std::string file;
};

// The file read and its first two lines taken as the load takes them (a file edited on Unix
// read as the file it was): reader stands at the line names. ErrorCode::none, or why not; a
// failure to read is in error too.
struct FileReader;
ErrorCode readFileHead(DatabasePlace& place, std::string& bytes, FileReader& reader, std::string& error);

// Reads the file as the program loads it, all or nothing; asks for the password of a protected
// one. False with one line of reason.
bool loadDatabase(DatabasePlace& place, const PasswordSource& password, Database& db, std::string& error);

// Both steps, the reason printed on stderr when either fails.
bool openDatabase(std::string_view arg, const PasswordSource& password, DatabasePlace& place, Database& db);

// The reason when the place holds something that is no regular file ("not a regular file (a
// directory)", a FIFO, a device, a socket); "" for a regular file or none. The program takes
// only regular files, and "no such database file" would send the user looking for one that is
// there.
std::string notRegularFile(const DatabasePlace& place);

// The reason a database file could not be read, for a line on stderr.
std::string readFailure(const DatabasePlace& place, ErrorCode code);

// What a failure of the disk or the file format means, for a line on stderr.
std::string errorText(ErrorCode code);

// Whether a name is a database's backup ("ADRESSEN.kvt~", "ADRESSEN.kvt.~2~"): a host path, as
// one ending in ".kvt" is.
bool namesDatabaseBackup(std::string_view name);

// The base name of the file without ".kvt", in code page 437: what the records are called in a
// rec export.
std::string databaseTitle(const DatabasePlace& place);

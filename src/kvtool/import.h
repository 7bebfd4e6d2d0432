#pragma once
// A database made from a CSV or TSV file with a header row of line names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/separated.h"

struct Database;

struct ImportNotice {
  std::int64_t line = 0;  // of the file, from 1
  std::string text;
};

// In the order of the file; printed as "FILE:LINE: text".
struct ImportReport {
  std::vector<ImportNotice> refusals;  // any of them: nothing is written
  std::vector<ImportNotice> changes;   // rows whose texts are stored with other characters
};

// Checks every row against the program's rules (2 to 8 columns, line names up to 25 and texts
// up to 50 characters, code page 437 as typed, unique names) and, when none is refused, fills db
// with the records in name order. freeBytes sizes the store as the program does. The bytes are
// let go as soon as the store holds the texts, so that the file and the database are never in
// memory twice over.
bool databaseFromSeparated(std::string bytes, Separated format, std::int64_t freeBytes, Database& db,
                           ImportReport& report);

struct ImportOptions {
  std::string name;  // the database, as given
  std::string file;  // "-" is standard input
  Separated format = Separated::csv;
  bool force = false;
  std::string passwordFile;  // for replacing a protected database
};

// The whole command: 0 written, 1 refused or failed (reasons on stderr).
int runImport(const ImportOptions& options);

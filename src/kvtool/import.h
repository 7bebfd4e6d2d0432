#pragma once
#include "kvtool/layer.h"

// kvtool import: a database made from rows (kvtool/import_rows.h) takes the place of the file
// named, through the crash-safe save; a database that is there already is replaced only when
// asked, while no run holds it, and a protected one only by someone who gives its password.
#include <string>

#include "kvtool/import_rows.h"

struct InputChoice;

struct ImportOptions {
  std::string name;  // the database, as given
  std::string file;  // "-" is standard input
  ImportRules rules;
  const InputChoice* input = nullptr;  // the format; nullptr: CSV or TSV
  bool force = false;
  std::string passwordFile;  // for replacing a protected database
};

// The whole command: 0 written, 1 refused or failed (reasons on stderr).
int runImport(const ImportOptions& options);

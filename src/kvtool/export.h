#pragma once
#include <string>

#include "kvtool/record_output.h"

struct ExportOptions {
  std::string name;
  Layout layout = Layout::csv;
  std::string output;  // "" or "-": standard output
  std::string passwordFile;
  Separated separator = Separated::csv;  // of csv
};

// Every record in name order. 0 done, 1 failed (the reason on stderr), also when the layout
// cannot write a record so that it reads back: each such record is named, nothing is written.
int runExport(const ExportOptions& options);

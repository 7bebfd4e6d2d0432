#pragma once
#include <string>

#include "kvtool/record_output.h"

struct ExportOptions {
  std::string name;
  Layout layout = Layout::csv;
  std::string output;  // "" or "-": standard output
  std::string passwordFile;
};

// Every record in name order. 0 done, 1 failed (the reason on stderr).
int runExport(const ExportOptions& options);

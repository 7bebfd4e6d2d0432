#pragma once
#include "kvtool/layer.h"

// A database file examined as the program reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

struct CheckProblem {
  std::int64_t line = 0;  // from 1
  std::string text;       // ASCII: no byte of the file is quoted
  bool note = false;      // the program loads the file all the same
  ErrorCode code = ErrorCode::none;  // of a problem: the load's verdict, had it met it first
};

// What the load refuses, in the order the load meets it (its first is the load's verdict), from
// the load's own steps; then, as notes in line order, what the load takes but the program would
// not have written: LF line ends, counts with blanks, record names out of order or twice, texts
// too long for the program's fields, codes no field holds. Needs no password: the shift amount
// is the length of line 1, and shifting keeps the order. At most maxListed of each kind; `more`
// counts the rest.
struct CheckReport {
  std::vector<CheckProblem> problems;
  std::vector<CheckProblem> notes;
  std::int64_t moreProblems = 0;
  std::int64_t moreNotes = 0;
};

constexpr std::size_t maxListed = 1000;

CheckReport checkDatabaseBytes(std::string bytes);

// 0 the program loads the file, 1 it refuses it (each problem and note on standard output as
// NAME:LINE: text), 2 the file not read or the report not written.
int runCheck(const std::string& name);

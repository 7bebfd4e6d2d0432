#pragma once
// A database file examined line by line as the program would read it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CheckProblem {
  std::int64_t line = 0;  // from 1
  std::string text;
};

// Every problem of the file, in line order: the counts of line 2, missing CR LF, record names
// out of order or twice, codes that cannot be shifted back, texts too long for the program's
// fields, codes a field cannot hold. Needs no password: the shift amount is the length of
// line 1, and shifting keeps the order.
std::vector<CheckProblem> checkDatabaseBytes(std::string_view bytes);

// 0 sound, 1 problems (printed as NAME:LINE: text on standard output), 2 the file not read.
int runCheck(const std::string& name);

#pragma once
#include "kvtool/layer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/record_output.h"

struct Database;

struct FindQuery {
  std::int64_t line = 0;  // the record line searched, 0 = the name
  std::string text;       // code page 437
  bool contains = false;  // anywhere in the line, not only at its start
  bool ignoreCase = false;  // ASCII letters and umlauts, as names on the disk
};

bool recordMatches(const Database& db, std::int64_t record, const FindQuery& query);

// The line a --line value names: a number 1 to 8 (as the program's line keys) or a line name,
// case-blind; -1 when it names none.
std::int64_t lineFromOption(const Database& db, std::string_view option);

struct FindOptions {
  std::string name;
  std::string text;  // UTF-8, as given
  std::string line;  // "" = the name line
  bool contains = false;
  bool ignoreCase = false;
  Layout layout = Layout::text;
  std::string passwordFile;
  std::vector<std::string> map;  // mutt: --map items over the defaults
};

// 0 something matched, 1 nothing did, 2 an error (on stderr), as grep. For mutt, what matched
// is the addresses: a first line that says how many, then one line for each.
int runFind(const FindOptions& options);

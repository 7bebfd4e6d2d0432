#pragma once
#include "kvtool/layer.h"

// The formats import reads besides CSV and TSV: kvtool's own JSON and rec exports, and vCards.
// Each reader makes rows of its records, which the one row check of import.h takes, so that
// every format is held to the same rules and tells its refusals with the lines of its file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/import_rows.h"

struct Database;

enum class InputFormat { separated, json, rec, vcard };

struct InputChoice {
  InputFormat format = InputFormat::separated;
  std::vector<std::string> map;  // vcard: --map items
  // vcard: the lines of the database the import replaces (code page 437); empty for a new one,
  // whose lines are the --map's, or else the common ones that the cards fill.
  std::vector<std::string> existingLines;
  bool charsetGiven = false;  // --encoding was given: a 2.1 card's CHARSET is not followed
};

// Rows a reader made: the header (line names, UTF-8) and the records' texts, with the line of
// the file where each stands (the header's may be 0: none), and what a message calls each line.
struct MadeRows {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::int64_t headerLine = 0;
  std::vector<std::int64_t> lines;
  std::vector<std::string> labels;
};

// Each false when the file cannot be read as such, every problem told through report.refused.
// A JSON export: {"lines": [...], "records": [{...}, ...]}, or an array of records as find
// prints them (the first one's keys are the lines).
bool rowsFromJson(std::string_view utf8, MadeRows& rows, ImportReport& report);
// A rec export: "%rec:", "%allowed:" with the fields in order, "# FIELD: line name" comments.
bool rowsFromRec(std::string_view utf8, MadeRows& rows, ImportReport& report);
// vCards under a card map; what a card brings that no line takes is told as a change.
bool rowsFromVcards(std::string_view text, const InputChoice& input, MadeRows& rows, ImportReport& report);

// The database from the source in any format: CSV and TSV row by row as they come, the others
// read whole first.
bool databaseFromInput(RowSource source, const InputChoice& input, const ImportRules& rules, Database& db,
                       ImportReport& report);

// The line names of the database file at the place, which stand in the clear also in a
// protected file; false with the reason when it cannot be read.
struct DatabasePlace;
bool lineNamesOfFile(DatabasePlace& place, std::vector<std::string>& names, std::string& error);

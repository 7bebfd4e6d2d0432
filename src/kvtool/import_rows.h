#pragma once
#include "kvtool/layer.h"

// A database made from rows: a CSV or TSV file with a header row of line names, or the rows that
// another format's reader makes of its records (kvtool/import_formats.h). Every row is held to
// the program's rules, and what is refused or changed is told with the line it stands on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvtool/row_source.h"
#include "kvtool/separated.h"
#include "kvtool/text_forms.h"
#include "platform/charset.h"

struct Database;

struct ImportNotice {
  std::int64_t line = 0;  // of the file, from 1
  std::string text;
};

struct ImportRules {
  Separated format = Separated::csv;  // a first line "sep=X" names another
  bool escaped = false;               // the escaped dialect (separated.h)
  Charset charset = Charset::utf8;    // of the input; a byte-order mark names another
  // exported: the rows are a kvtool export, taken back as the program loads its files: every
  // glyph is the byte it stands for, texts and line names of any length, names twice.
  TextRule text = TextRule::typed;
  std::int64_t freeBytes = 0;  // sizes the store as the program does
  // Rows that another format's reader made: the line of the file read where each row's record
  // stands (0 for none), and what a message calls each column ("Ort (ADR)" for "column 3").
  std::vector<std::int64_t> sourceLines;
  std::vector<std::string> columnLabels;
  // The header is a database's line names, not a spreadsheet's: none is left out or refused
  // for being empty.
  bool headerOfLines = false;
};

// Told as they are found, each once; nothing is kept of them, so a file of bad rows costs no
// more memory than a good one. After maxRefusals the rest of the input is not read.
struct ImportReport {
  std::function<void(const ImportNotice&)> refused;  // the row is refused: nothing is written
  std::function<void(const ImportNotice&)> changed;  // its texts are stored with other characters
  std::int64_t refusals = 0;
  std::int64_t changes = 0;
  std::int64_t stoppedAt = 0;  // the line reading stopped at, after maxRefusals; 0: read to the end
  bool badUtf8 = false;        // a row was refused for a byte that is no UTF-8
};

constexpr std::int64_t maxRefusals = 100;
constexpr std::int64_t maxChangesTold = 100;

// Checks every row against the program's rules (2 to 8 named columns, line names up to 25 and
// texts up to 50 characters, code page 437 as typed, unique names) and, when none is refused,
// fills db with the records in name order. Columns at the end that are empty in the header and
// in every row are left out, with a note; a column without a name otherwise is refused. The bytes become the store's own: the file and the database
// are never in memory twice over.
bool databaseFromSeparated(RowSource source, const ImportRules& rules, Database& db, ImportReport& report);
// The same from bytes in memory.
bool databaseFromSeparated(std::string bytes, const ImportRules& rules, Database& db, ImportReport& report);

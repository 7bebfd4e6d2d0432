#pragma once
#include "kvtool/layer.h"

#include <string>
#include <vector>

#include "kvtool/record_output.h"
#include "platform/charset.h"

struct ExportOptions {
  std::string name;
  Layout layout = Layout::csv;
  std::string output;  // "" or "-": standard output
  std::string passwordFile;
  Separated separator = Separated::csv;  // of csv
  Charset charset = Charset::utf8;       // of csv, tsv and tab
  bool byteOrderMark = false;            // a UTF-8 one, for Excel (UTF-16 always has one)
  std::vector<std::string> map;          // vcard, ldif: --map items over the defaults
  bool showMap = false;                  // vcard, ldif: print the map instead of the records
  std::string ldifBase;                  // ldif: the DN entries stand under; "" for ou=NAME
};

// Every record in name order. 0 done, 1 failed (the reason on stderr), also when the layout
// cannot write a record so that it reads back: each such record is named, nothing is written.
// 2 for a --map that the database's lines do not take.
int runExport(const ExportOptions& options);

// The lines without a card field, for a note: "Kundennr, Fach" (UTF-8); "" when there is none.
std::string linesIntoNotes(const CardMap& map);

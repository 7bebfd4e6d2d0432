#pragma once
// Records written out for other tools: CSV, TSV, JSON, recutils, or plain text for a reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/separated.h"

struct Database;

enum class Layout { csv, tsv, json, rec, text };

struct RecordFormatter {
  Layout layout = Layout::csv;
  Separated separator = Separated::csv;  // of csv: ',' or ';'
  // One per record line, UTF-8: the header cells of CSV and TSV, the keys of JSON (made unique),
  // the field names of rec (made to fit its rules), the labels of text.
  std::vector<std::string> keys;
  std::string recordType;  // rec: the name in "%rec:"
  std::int64_t written = 0;
};

// title: the database's name in code page 437, for the record type of rec.
RecordFormatter recordFormatter(Layout layout, const Database& db, std::string_view title,
                                Separated separator = Separated::csv);
void writeHead(RecordFormatter& f, std::string& out);
void writeRecord(RecordFormatter& f, const Database& db, std::int64_t record, std::string& out);
void writeTail(RecordFormatter& f, std::string& out);

// Whether the layout writes every text of the record so that its readers get it back exactly.
// recutils reads a value that ends in a backslash as one continued on the next line, and has no
// way to say otherwise.
bool writesExactly(const RecordFormatter& f, const Database& db, std::int64_t record);

// A recutils field name for a line name: letters, digits and "_", starting with a letter;
// umlauts spelled out (ä ae, ß ss), everything else "_".
std::string recFieldName(std::string_view cp437Name, std::size_t line);

#pragma once
#include "kvtool/layer.h"

// Records written out for other tools: CSV, TSV (quoted or escaped), JSON, recutils, address
// cards (vCard, LDIF, mutt's query), or plain text for a reader.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/card_map.h"
#include "kvtool/separated.h"

struct Database;

// tab: the escaped dialect of separated.h. json: an object with the line names and the records;
// jsonArray: the records alone, as find prints them.
enum class Layout { csv, tsv, tab, json, rec, vcard, ldif, mutt, jsonArray, text };

struct RecordFormatter {
  Layout layout = Layout::csv;
  Separated separator = Separated::csv;  // of csv: ',' or ';'
  // One per record line, UTF-8: the header cells of CSV and TSV, the keys of JSON (made unique),
  // the field names of rec (made to fit its rules), the labels of text.
  std::vector<std::string> keys;
  std::vector<std::string> lineNames;  // UTF-8, as the database has them
  std::string recordType;  // rec: the name in "%rec:"
  CardMap cards;           // vcard, ldif, mutt: which line is which part of a card
  std::string ldifBase;    // ldif: the DN the entries stand under
  std::set<std::string> ldifNames;
  // The glyphs of bytes that the output's charset has no form for (all false for UTF-8).
  std::array<bool, 256> missingInCharset{};
  std::string charsetShown;
  std::int64_t written = 0;
};

// title: the database's name in code page 437, for the record type of rec.
RecordFormatter recordFormatter(Layout layout, const Database& db, std::string_view title,
                                Separated separator = Separated::csv);
void writeHead(RecordFormatter& f, std::string& out);
void writeRecord(RecordFormatter& f, const Database& db, std::int64_t record, std::string& out);
void writeTail(RecordFormatter& f, std::string& out);

// Why the layout cannot write a text of the record so that its readers get it back exactly; ""
// when it can. recutils reads a value that ends in a backslash as one continued on the next line,
// and has no way to say otherwise; a charset lacks most glyphs of code page 437.
std::string whyNotWritten(const RecordFormatter& f, const Database& db, std::int64_t record);
inline bool writesExactly(const RecordFormatter& f, const Database& db, std::int64_t record) {
  return whyNotWritten(f, db, record).empty();
}
// The same for the line names, which the separated layouts and JSON write.
std::string whyLineNamesNotWritten(const RecordFormatter& f);

// JSON's keys for the line names (UTF-8): a repeated name gets a number ("Ort", "Ort 2").
std::vector<std::string> jsonKeys(const std::vector<std::string>& lineNames);

// A recutils field name for a line name: letters, digits and "_", starting with a letter;
// umlauts spelled out (ä ae, ß ss), everything else "_".
std::string recFieldName(std::string_view cp437Name, std::size_t line);

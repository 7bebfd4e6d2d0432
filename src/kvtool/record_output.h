#pragma once
// Records written out for other tools: CSV, TSV, JSON, recutils, or plain text for a reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Database;

enum class Layout { csv, tsv, json, rec, text };

struct RecordFormatter {
  Layout layout = Layout::csv;
  // One per record line, UTF-8: the header cells of CSV and TSV, the keys of JSON (made unique),
  // the field names of rec (made to fit its rules), the labels of text.
  std::vector<std::string> keys;
  std::string recordType;  // rec: the name in "%rec:"
  std::int64_t written = 0;
};

// title: the database's name in code page 437, for the record type of rec.
RecordFormatter recordFormatter(Layout layout, const Database& db, std::string_view title);
void writeHead(RecordFormatter& f, std::string& out);
void writeRecord(RecordFormatter& f, const Database& db, std::int64_t record, std::string& out);
void writeTail(RecordFormatter& f, std::string& out);

// A recutils field name for a line name: letters, digits and "_", starting with a letter;
// umlauts spelled out (ä ae, ß ss), everything else "_".
std::string recFieldName(std::string_view cp437Name, std::size_t line);

// Output in large pieces to a file descriptor.
struct Output {
  int fd = 1;
  bool owned = false;
  std::string path;
  std::string temp;    // a file's output is written here and renamed to target when whole
  std::string target;
  std::string buffer;
  int error = 0;  // the first errno of a failed write
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  Output& operator=(Output&&) = default;
  // An output dropped before closeOutput (memory ran out on the way) takes its temporary file
  // with it: the earlier output stays as it was.
  ~Output();
};

// "" or "-" is standard output; a file is replaced only by a whole output (closeOutput), a pipe
// or device is written directly.
bool openOutput(const std::string& path, Output& out, std::string& error);
// Writes the buffer out once it holds a good piece, so that memory stays small.
void flushWhenFull(Output& out);
// Writes the rest and closes; false with the reason when any write failed.
bool closeOutput(Output& out, std::string& error);

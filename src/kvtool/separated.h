#pragma once
// Comma- and tab-separated values. CSV as RFC 4180 has it: a field holding a comma, a quote or
// a line end is quoted (and one with blanks at an end), quotes inside doubled; rows end in CR LF (LF alone is read too). TSV as
// the IANA type has it: fields split at tabs, no quoting, so a field never holds a tab or a
// line end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Separated { csv, tsv };

struct RowReader {
  std::string_view bytes;
  Separated format = Separated::csv;
  std::size_t position = 0;
  std::int64_t line = 1;  // the line the next row starts on
};

struct Row {
  std::int64_t line = 0;  // where the row starts, from 1
  std::vector<std::string_view> fields;  // into the input, or into unquoted
  std::string unquoted;                  // quoted fields with doubled quotes, undone
  std::string problem;                   // why the row cannot be read; fields then incomplete
};

// A reader over the whole text; a UTF-8 byte order mark at its start is skipped.
RowReader rowReader(std::string_view bytes, Separated format);
// The next row; false at the end. Empty lines are no rows. After a problem the reader goes on
// behind the row's line end, so every bad row of a file can be reported.
bool readRow(RowReader& r, Row& row);

// Appends one field (UTF-8) and the separator or the row end behind it.
void appendField(std::string& out, std::string_view field, Separated format);
void appendSeparator(std::string& out, Separated format);
// CSV rows end in CR LF as RFC 4180 says, TSV rows in LF as tab-separated files on the host do.
void appendRowEnd(std::string& out, Separated format);
// Whether a CSV field is quoted: it holds a comma, a quote or a line end, or blanks at an end.
bool needsQuotes(std::string_view field);

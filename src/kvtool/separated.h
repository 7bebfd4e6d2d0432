#pragma once
#include "kvtool/layer.h"

// Separated values, one rule for every separator: RFC 4180's. A field holding the separator, a
// quote or a line end is quoted (and one with blanks at an end), quotes inside doubled; rows end
// in CR LF (LF alone is read too), TSV rows in LF. So TSV is what Python's csv module calls
// excel-tab and sqlite3's .mode tabs reads: a quote that begins a field quotes it, in import and
// export alike. German spreadsheets write ';' between fields.
// Beside it the escaped dialect of PostgreSQL's text COPY and jq's @tsv: tabs between the fields,
// LF after each row, no quoting; a backslash, tab or line end in a field is written \\, \t, \n.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Separated : char { csv = ',', tsv = '\t', semicolon = ';' };

inline char separatorOf(Separated format) { return static_cast<char>(format); }

struct RowReader {
  std::string_view bytes;
  Separated format = Separated::csv;
  std::size_t position = 0;
  std::int64_t line = 1;  // the line the next row starts on
  bool escaped = false;   // the escaped dialect: no quotes, backslash escapes
};

struct Row {
  std::int64_t line = 0;  // where the row starts, from 1
  std::vector<std::string_view> fields;  // into the input, or into unquoted
  std::string unquoted;                  // quoted fields with doubled quotes, undone
  std::string problem;                   // why the row cannot be read; fields then incomplete
};

// A reader over the whole text; a UTF-8 byte order mark at its start is skipped.
RowReader rowReader(std::string_view bytes, Separated format);
// A first line "sep=X", as spreadsheets write it, names the separator: true, with the format
// taken and the line passed over; format untouched when there is none. A line "sep=" with a
// separator kvtool does not take sets problem.
bool takeSeparatorLine(RowReader& r, std::string& problem);
// The next row; false at the end. Empty lines are no rows. After a problem the reader goes on
// behind the row's line end, so every bad row of a file can be reported.
bool readRow(RowReader& r, Row& row);

// How a text goes into the output: copied, or as the glyphs of code page 437. Either keeps the
// separators and '"' as the bytes they are, so quoting is decided on the text itself.
using PutText = void (*)(std::string& out, std::string_view text);
void putPlain(std::string& out, std::string_view text);

// Appends one field, quoted where the format needs it.
void appendField(std::string& out, std::string_view text, Separated format, PutText put = putPlain);
// Appends one field of the escaped dialect: the text as put gives it, with \\ \t \n \r for the
// bytes that would end it.
void appendEscapedField(std::string& out, std::string_view text, PutText put = putPlain);
// One row of the escaped dialect, texts as they are, and its LF.
void appendEscapedRow(std::string& out, const std::vector<std::string>& fields);
void appendSeparator(std::string& out, Separated format);
// CSV rows end in CR LF as RFC 4180 says, TSV rows in LF as tab-separated files on the host do.
void appendRowEnd(std::string& out, Separated format);
// Whether a field is quoted: it holds the separator, a quote or a line end, or blanks at an end.
bool needsQuotes(std::string_view field, Separated format);

/*
 * Checks reading by a table of inputs and writing by reading the result back. Each table entry
 * runs as a test of its own through ReadRows, which collects fields, starting lines and the last
 * problem until readRow returns false. Two separate tests cover going on after a bad row and the
 * quoting of fields that a reader could mistake.
 */
#include "kvtool/separated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ReadCase {
  const char* name;
  Separated format;
  std::string input;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::int64_t> lines;  // where each row starts
  std::string problem;              // of the last row
};

// googletest finds this by the argument's type and prints the name instead of the bytes of the
// struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadRows : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRows, FieldsLinesAndProblems) {
  const ReadCase& c = GetParam();
  RowReader r = rowReader(c.input, c.format);
  Row row;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::int64_t> lines;
  std::string problem;
  while (readRow(r, row)) {
    // Copied into strings, because the views may point into row.unquoted, which the next readRow
    // clears.
    rows.emplace_back(row.fields.begin(), row.fields.end());
    lines.push_back(row.line);
    problem = row.problem;
  }
  // A row with a problem has incomplete fields, so for such cases only the lines and the message
  // are compared.
  if (c.problem.empty()) {
    EXPECT_EQ(rows, c.rows);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(problem, c.problem);
}

const ReadCase readCases[] = {
    {"plain", Separated::csv, "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}, ""},
    {"lfAndNoLastEnd", Separated::csv, "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}, ""},
    {"emptyFields", Separated::csv, ",\r\n,x,\r\n", {{"", ""}, {"", "x", ""}}, {1, 2}, ""},
    {"quotedComma", Separated::csv, "\"a,b\",c\r\n", {{"a,b", "c"}}, {1}, ""},
    {"doubledQuotes", Separated::csv, "\"say \"\"hi\"\"\",x\r\n", {{"say \"hi\"", "x"}}, {1}, ""},
    {"quotedEmpty", Separated::csv, "\"\",\"\"\r\n", {{"", ""}}, {1}, ""},
    {"lineEndInQuotes", Separated::csv, "\"a\r\nb\",c\r\nd,e\r\n", {{"a\r\nb", "c"}, {"d", "e"}}, {1, 3}, ""},
    {"blankLinesSkipped", Separated::csv, "a,b\r\n\r\n\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 4}, ""},
    {"byteOrderMark", Separated::csv, "\xEF\xBB\xBFx,y\r\n", {{"x", "y"}}, {1}, ""},
    {"quoteInsideUnquoted", Separated::csv, "5\" disk,x\n", {{"5\" disk", "x"}}, {1}, ""},
    {"blanksKept", Separated::csv, " a , b \r\n", {{" a ", " b "}}, {1}, ""},
    {"neverClosed", Separated::csv, "a,b\r\n\"open,x\r\nmore\r\n", {}, {1, 2}, "a quoted field is never closed"},
    {"textAfterQuote", Separated::csv, "\"ab\"c,d\r\n", {}, {1}, "text after the closing quote of field 1"},
    {"tsv", Separated::tsv, "a\tb\nc,\"d\"\t\n", {{"a", "b"}, {"c,\"d\"", ""}}, {1, 2}, ""},
    {"tsvCrLf", Separated::tsv, "a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadRows, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST(ReadRows, GoesOnAfterABadRow) {
  RowReader r = rowReader("\"a\"b,c\r\nd,e\r\n", Separated::csv);
  Row row;
  ASSERT_TRUE(readRow(r, row));
  EXPECT_FALSE(row.problem.empty());
  ASSERT_TRUE(readRow(r, row));
  EXPECT_EQ(row.line, 2);
  EXPECT_EQ(row.fields, (std::vector<std::string_view>{"d", "e"}));
  EXPECT_FALSE(readRow(r, row));
}

TEST(WriteFields, QuotesWhatReadersCouldMistake) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},        {"a,b", "\"a,b\""},     {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nend", "\"line\nend\""}, {" blank ", "\" blank \""}, {"end ", "\"end \""}, {"", ""},
  };
  for (const auto& [field, written] : cases) {
    std::string out;
    appendField(out, field, Separated::csv);
    EXPECT_EQ(out, written) << field;
    // And it reads back as the one field it was.
    out += ",x\r\n";
    RowReader r = rowReader(out, Separated::csv);
    Row row;
    ASSERT_TRUE(field.empty() || readRow(r, row));
    if (!field.empty()) {
      EXPECT_EQ(row.fields[0], field);
    }
  }
}

}  // namespace

/*
 * Checks how separated text becomes a database: which input databaseFromSeparated refuses and with
 * what words, and what it stores for the input it takes. The refusal cases stand in a table; the
 * refusals helper runs each one and flattens its report into strings, so that a case compares the
 * complete list, order included. The other tests call the import directly and look at the encoded
 * bytes, at single record texts or at the report's changes. Each import works on its own Database
 * and ImportReport, so no test depends on another.
 */
#include "kvtool/import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "core/store.h"

namespace {

// A limit these small inputs stay far below; only the test of the memory refusal passes a smaller
// one.
constexpr std::int64_t plentyOfMemory = 100'000'000;

// Runs an import that must fail and returns its refusals as "line: text", in the order reported.
// The failed EXPECT_FALSE does not stop the helper, so the list is still compared when an import
// wrongly succeeds.
std::vector<std::string> refusals(const std::string& csv, Separated format = Separated::csv) {
  Database db;
  ImportReport report;
  EXPECT_FALSE(databaseFromSeparated(csv, format, plentyOfMemory, db, report));
  std::vector<std::string> out;
  for (const ImportNotice& n : report.refusals) out.push_back(std::to_string(n.line) + ": " + n.text);
  return out;
}

struct Refusal {
  const char* name;
  std::string csv;
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ImportRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ImportRefuses, EveryProblemWithItsLine) { EXPECT_EQ(refusals(GetParam().csv), GetParam().expected); }

// Both stand exactly at a limit, 50 characters for a text and 25 for a line name; a case adds one
// more to cross it and expects 51 or 26 in the message.
const std::string fifty(50, 'x');
const std::string twentyFive(25, 'n');

const Refusal refusalCases[] = {
    {"emptyFile", "", {"1: empty file: a header row of line names is needed"}},
    {"missingHeader", "\r\nMeier,Bonn\r\n", {"1: the header row is missing: the first line is empty"}},
    {"headerWithoutNames", ",,\r\nMeier,Bonn,x\r\n", {"1: the header row is missing: it names no line"}},
    {"oneColumn", "Name\r\nMeier\r\n", {"1: the header has 1 column(s); a database has 2 to 8 lines, one column each"}},
    {"nineColumns", "a,b,c,d,e,f,g,h,i\r\n", {"1: the header has 9 column(s); a database has 2 to 8 lines, one column each"}},
    {"lineNameTooLong", "Name," + twentyFive + "n\r\n",
     {"1: header: column 2: line name longer than 25 characters (26)"}},
    {"duplicate", "Name,Ort\r\nMeier,Bonn\r\nWeber,K\xC3\xB6ln\r\n\"Meier\",Ulm\r\n",
     {"4: a record name that line 2 has already: names are unique"}},
    {"twoEmptyNames", "Name,Ort\r\n,Bonn\r\nA,b\r\n,Ulm\r\n",
     {"4: an empty record name that line 2 has already: names are unique"}},
    {"tooManyColumns", "Name,Ort\r\nMeier,Bonn,53111\r\n", {"2: 3 columns, the header has 2"}},
    {"tooFewColumns", "Name,Ort,PLZ\r\nMeier,Bonn\r\n", {"2: 2 columns, the header has 3"}},
    {"textTooLong", "Name,Ort\r\nMeier," + fifty + "y\r\n", {"2: column 2: text longer than 50 characters (51)"}},
    {"badUtf8", "Name,Ort\r\nM\xFC" "ller,Bonn\r\n", {"2: column 1: bad UTF-8 at character 2"}},
    {"noFormAtAll", "Name,Ort\r\nMeier,\xE6\x97\xA5\r\n",
     {"2: column 2: character 1 (\"\xE6\x97\xA5\") has no form in code page 437"}},
    {"controlCharacter", "Name,Ort\r\nMeier,a\tb\r\n", {"2: column 2: character 2 is a control character (code 9)"}},
    {"unclosedQuote", "Name,Ort\r\nMeier,\"Bonn\r\nWeber,Ulm\r\n", {"2: a quoted field is never closed"}},
    // Every problem of the file at once, in line order; a quoted line end (which no text holds)
    // moves the lines on.
    {"all",
     "Name,Ort\r\nA,\"two\r\nlines\"\r\nB,1,2\r\nD,x\r\nC," + fifty + "z\r\nD,y\r\n",
     {"2: column 2: a line end inside the text (character 4), which no field holds", "4: 3 columns, the header has 2",
      "6: column 2: text longer than 50 characters (51)", "7: a record name that line 5 has already: names are unique"}},
};

// The case's name becomes the end of the test's name, so it has to be unique in the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ImportRefuses, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(Import, RecordsInNameOrderAsTheProgramWritesThem) {
  Database db;
  ImportReport report;
  ASSERT_TRUE(databaseFromSeparated("Name,Ort\r\nWeber,K\xC3\xB6ln\r\nMeier,Bonn\r\n,leer\r\n", Separated::csv,
                                    plentyOfMemory, db, report));
  std::string bytes;
  ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
  // The record with the empty name sorts first, then Meier, then Weber. The numbers are last
  // indexes: 2 for three records, 1 for two lines. The ö is stored as the single byte 94 of code
  // page 437.
  EXPECT_EQ(bytes, "\r\n2,1\r\nName\r\nOrt\r\n\r\nleer\r\nMeier\r\nBonn\r\nWeber\r\nK\x94ln\r\n");
  EXPECT_TRUE(storeInvariantsHold(db));
  EXPECT_TRUE(report.changes.empty());
}

TEST(Import, ClosestLettersAreStoredAndTheRowReported) {
  Database db;
  ImportReport report;
  // "Łódź", and "é" given decomposed (e and a combining accent), which is the program's "é".
  ASSERT_TRUE(databaseFromSeparated("Name,Ort\nA,\xC5\x81\xC3\xB3\x64\xC5\xBA\nB,Cafe\xCC\x81\n", Separated::csv,
                                    plentyOfMemory, db, report));
  // The ó has its own byte, A2, so the report below names only Ł and ź. The literal is split
  // because the d would otherwise be read as a digit of the hex escape.
  EXPECT_EQ(recordText(db, 1, 0), "L\xA2" "dz");
  EXPECT_EQ(recordText(db, 1, 1), "Caf\x82");
  ASSERT_EQ(report.changes.size(), 1U);
  EXPECT_EQ(report.changes[0].line, 2);
  EXPECT_EQ(report.changes[0].text,
            "column 2: \"\xC5\x81\" stored as \"L\", \"\xC5\xBA\" stored as \"z\"");
}

TEST(Import, ClosestLettersLongerThanTheirRowLeaveTheNextRowAlone) {
  Database db;
  ImportReport report;
  // "㎯" (3 bytes) is stored as "rads2" (5): three of them outgrow their row.
  ASSERT_TRUE(databaseFromSeparated("a,b\nA,\xE3\x8E\xAF\xE3\x8E\xAF\xE3\x8E\xAF\nB,hello\n", Separated::csv,
                                    plentyOfMemory, db, report));
  // Nine bytes of input become fifteen stored ones; the two checks below show that row B kept its
  // own texts.
  EXPECT_EQ(recordText(db, 1, 0), "rads2rads2rads2");
  EXPECT_EQ(recordText(db, 0, 1), "B");
  EXPECT_EQ(recordText(db, 1, 1), "hello");
}

TEST(Import, HeaderOnlyIsADatabaseWithoutRecords) {
  Database db;
  ImportReport report;
  ASSERT_TRUE(databaseFromSeparated("A\tB\tC\n", Separated::tsv, plentyOfMemory, db, report));
  std::string bytes;
  ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
  // With no record the last index is -1, while three names give a last line index of 2.
  EXPECT_EQ(bytes, "\r\n-1,2\r\nA\r\nB\r\nC\r\n");
}

TEST(Import, RefusedWhenTheStoreDoesNotFit) {
  Database db;
  ImportReport report;
  // 2 lines: 32 bytes a record; 20 records at the least.
  EXPECT_FALSE(databaseFromSeparated("a,b\r\nx,y\r\n", Separated::csv, 600, db, report));
  // Twenty records of 32 bytes need 640 bytes, more than the 600 allowed, although the file holds
  // a single record.
  ASSERT_EQ(report.refusals.size(), 1U);
  EXPECT_EQ(report.refusals[0].text, "not enough memory for 1 records (KARVENTO_MEMORY)");
}

}  // namespace

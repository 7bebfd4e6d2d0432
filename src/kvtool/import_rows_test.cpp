#include "kvtool/import_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/file_writer.h"
#include "core/store.h"
#include "platform/charset.h"

namespace {

constexpr std::int64_t plentyOfMemory = 100'000'000;

struct Imported {
  bool ok = false;
  std::vector<std::string> refusals;  // "LINE: text", as told
  std::vector<std::string> changes;
  ImportReport report;
  Database db;
};

Imported imported(RowSource source, ImportRules rules = {}) {
  Imported i;
  if (rules.freeBytes == 0) rules.freeBytes = plentyOfMemory;
  auto collect = [](std::vector<std::string>& to) {
    return [&to](const ImportNotice& n) { to.push_back(std::to_string(n.line) + ": " + n.text); };
  };
  i.report.refused = collect(i.refusals);
  i.report.changed = collect(i.changes);
  i.ok = databaseFromSeparated(std::move(source), rules, i.db, i.report);
  EXPECT_EQ(i.ok, i.refusals.empty());
  return i;
}

Imported imported(std::string bytes, ImportRules rules = {}) {
  RowSource source;
  source.bytes = std::move(bytes);
  return imported(std::move(source), rules);
}

std::string fileOf(const Database& db) {
  std::string bytes;
  EXPECT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
  return bytes;
}

const std::string fifty(50, 'x');
const std::string twentyFive(25, 'n');

struct Refusal {
  const char* name;
  std::string csv;
  std::vector<std::string> expected;
  Separated format = Separated::csv;
  Charset charset = Charset::utf8;
  TextRule rule = TextRule::typed;
  bool escaped = false;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ImportRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ImportRefuses, EveryProblemWithItsLine) {
  ImportRules rules;
  rules.format = GetParam().format;
  rules.charset = GetParam().charset;
  rules.text = GetParam().rule;
  rules.escaped = GetParam().escaped;
  EXPECT_EQ(imported(GetParam().csv, rules).refusals, GetParam().expected);
}

const Refusal refusalCases[] = {
    {"emptyFile", "", {"1: empty file: a header row of line names is needed"}},
    {"missingHeader", "\r\nMeier,Bonn\r\n", {"1: the header row is missing: the first line is empty"}},
    {"headerWithoutNames", ",,\r\nMeier,Bonn,x\r\n", {"1: the header row is missing: it names no line"}},
    {"oneColumn", "Name\r\nMeier\r\n", {"1: the header has 1 column; a database has 2 to 8 lines, one column each"}},
    {"nineColumns", "a,b,c,d,e,f,g,h,i\r\n", {"1: the header has 9 columns; a database has 2 to 8 lines, one column each"}},
    // A German spreadsheet's file read with the wrong separator: said how to read it.
    {"semicolonsReadAsCsv", "Name;Ort\r\nMeier;Bonn\r\n",
     {"1: the header has 1 column; a database has 2 to 8 lines, one column each; --separator ';' reads it"}},
    {"tabsReadAsCsv", "Name\tOrt\r\n",
     {"1: the header has 1 column; a database has 2 to 8 lines, one column each; --format tsv reads it"}},
    {"unknownSeparatorLine", "sep=|\r\nName|Ort\r\n", {"1: the first line names the separator \"|\"; kvtool takes , ; or a tab"}},
    // A byte-order mark names UTF-16, whatever else was said; an odd byte at its end is no character.
    {"utf16CutShort", std::string("\xFF\xFEN\0a\0,\0b\0\n\0c", 13), {"2: the file ends inside a character of UTF-16LE"}},
    {"windows1252Undefined", "Name;Ort\r\nA;b\r\nC\x81;d\r\n", {"3: byte 0x81 is no character in Windows-1252"},
     Separated::semicolon, Charset::windows1252},
    // LibreOffice quotes every text of its ;-CSV: the quote closes before the separator.
    {"quotedSemicolonsReadAsCsv", "\"Name\";\"Ort\"\r\n\"Meier\";\"Bonn\"\r\n",
     {"1: text after the closing quote of field 1; --separator ';' reads it"}},
    {"quotedTabsReadAsCsv", "\"Name\"\t\"Ort\"\r\n", {"1: text after the closing quote of field 1; --format tsv reads it"}},
    {"emptyColumnName", "Name,,Ort\r\nMeier,x,Bonn\r\n",
     {"1: header: column 2 has no name; every line needs one (--from-export takes a kvtool export's unnamed lines)"}},
    {"textUnderAnEmptyColumnAtTheEnd", "Name;Ort;;\r\nMeier;Bonn;;\r\nWeber;Ulm;;x\r\n",
     {"3: column 4 holds a text, but the header names no line there"}, Separated::semicolon},
    {"trailingColumnsLeaveOneName", "Name,,\r\nMeier,,\r\n",
     {"1: the header names 1 column; a database has 2 to 8 lines, one column each"}},
    // --lenient mends characters that have no form in the code page, not control characters.
    {"lenientStillRefusesControls", "Name,Ort\r\nA,a\x01" "b\r\n", {"2: column 2: character 2 is a control character (code 1)"},
     Separated::csv, Charset::utf8, TextRule::lenient},
    // The escaped dialect's \t is a tab, which no field holds.
    {"escapedTab", "Name\tOrt\nA\ta\\tb\n", {"2: column 2: character 2 is a control character (code 9)"},
     Separated::tsv, Charset::utf8, TextRule::typed, true},
    {"softHyphen", "Name,Ort\r\nA,Ab\xC2\xADteil\r\n",
     {"2: column 2: character 3 (U+00AD) has no form in code page 437; --lenient leaves it out"}},
    {"noBreakSpace", "Name,Ort\r\nA,5\xC2\xA0kg\r\n",
     {"2: column 2: a no-break space (U+00A0), which no field holds; --lenient stores a blank"}},
    {"lineNameTooLong", "Name," + twentyFive + "n\r\n",
     {"1: header: column 2: line name longer than 25 characters (26); --lenient cuts it"}},
    {"duplicateApart", "Name,Ort\r\nMeier,Bonn\r\nWeber,K\xC3\xB6ln\r\n\"Meier\",Ulm\r\n",
     {"4: a record name that line 2 has already: names are unique"}},
    {"duplicateBeside", "Name,Ort\r\nMeier,Bonn\r\nMeier,Ulm\r\n",
     {"3: a record name that line 2 has already: names are unique"}},
    {"twoEmptyNames", "Name,Ort\r\n,Bonn\r\nA,b\r\n,Ulm\r\n",
     {"4: an empty record name that line 2 has already: names are unique"}},
    {"tooManyColumns", "Name,Ort\r\nMeier,Bonn,53111\r\n", {"2: 3 columns, the header has 2"}},
    {"tooFewColumns", "Name,Ort,PLZ\r\nMeier,Bonn\r\n", {"2: 2 columns, the header has 3"}},
    {"textTooLong", "Name,Ort\r\nMeier," + fifty + "y\r\n", {"2: column 2: text longer than 50 characters (51); --lenient cuts it"}},
    {"badUtf8", "Name,Ort\r\nM\xFC" "ller,Bonn\r\n", {"2: column 1: bad UTF-8 at character 2"}},
    {"noFormAtAll", "Name,Ort\r\nMeier,\xE6\x97\xA5\r\n",
     {"2: column 2: character 1 (\"\xE6\x97\xA5\") has no form in code page 437; --lenient leaves it out"}},
    {"controlCharacter", "Name,Ort\r\nMeier,a\tb\r\n", {"2: column 2: character 2 is a control character (code 9)"}},
    // The glyph of a control byte is no typed text: only an export's rows take it back.
    {"controlGlyph", "Name,Ort\r\nMeier,\xE2\x98\xBA\r\n",
     {"2: column 2: character 1 (\"\xE2\x98\xBA\") has no form in code page 437; --lenient leaves it out"}},
    {"unclosedQuote", "Name,Ort\r\nMeier,\"Bonn\r\nWeber,Ulm\r\n", {"2: a quoted field is never closed"}},
    {"quotedTsv", "Name\tOrt\n\"Mei\"er\tBonn\n", {"2: text after the closing quote of field 1"}, Separated::tsv},
    // Every problem of the file at once, in line order; a quoted line end (which no text holds)
    // moves the lines on.
    {"all",
     "Name,Ort\r\nA,\"two\r\nlines\"\r\nB,1,2\r\nD,x\r\nC," + fifty + "z\r\nD,y\r\n",
     {"2: column 2: a line end inside the text (character 4), which no field holds", "4: 3 columns, the header has 2",
      "6: column 2: text longer than 50 characters (51); --lenient cuts it", "7: a record name that line 5 has already: names are unique"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ImportRefuses, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

struct Accepted {
  const char* name;
  std::string csv;
  std::string file;  // the database file it makes
  Separated format = Separated::csv;
  TextRule rule = TextRule::typed;
  Charset charset = Charset::utf8;
  bool escaped = false;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class ImportMakes : public testing::TestWithParam<Accepted> {};

TEST_P(ImportMakes, TheDatabaseAsTheProgramWritesIt) {
  ImportRules rules;
  rules.format = GetParam().format;
  rules.text = GetParam().rule;
  rules.charset = GetParam().charset;
  rules.escaped = GetParam().escaped;
  Imported i = imported(GetParam().csv, rules);
  ASSERT_TRUE(i.ok) << testing::PrintToString(i.refusals);
  EXPECT_TRUE(storeInvariantsHold(i.db));
  EXPECT_EQ(fileOf(i.db), GetParam().file);
}

const std::string nameOrt = "\r\n2,1\r\nName\r\nOrt\r\n\r\nleer\r\nMeier\r\nBonn\r\nWeber\r\nK\x94ln\r\n";

// UTF-16LE of ASCII and "ö", as a spreadsheet's "Unicode text" writes it.
std::string utf16le(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC3\xB6") {
      out += std::string("\xF6\0", 2);
      ++i;
    } else {
      out += text[i];
      out += '\0';
    }
  }
  return out;
}

const Accepted acceptedCases[] = {
    {"inNameOrder", "Name,Ort\r\nWeber,K\xC3\xB6ln\r\nMeier,Bonn\r\n,leer\r\n", nameOrt},
    {"windows1252", "Name;Ort\r\nWeber;K\xF6ln\r\nMeier;Bonn\r\n;leer\r\n", nameOrt, Separated::semicolon,
     TextRule::typed, Charset::windows1252},
    {"utf16", utf16le("Name\tOrt\r\nWeber\tK\xC3\xB6ln\r\nMeier\tBonn\r\n\tleer\r\n"), nameOrt, Separated::tsv},
    // The mark outranks what was asked for.
    {"utf8MarkOverWindows1252", "\xEF\xBB\xBFName,Ort\r\nWeber,K\xC3\xB6ln\r\nMeier,Bonn\r\n,leer\r\n", nameOrt,
     Separated::csv, TextRule::typed, Charset::windows1252},
    {"emptyColumnsAtTheEnd", "Name;Ort;;\r\nWeber;K\xC3\xB6ln;;\r\nMeier;Bonn;;\r\n;leer;;\r\n", nameOrt,
     Separated::semicolon},
    // Nine columns, of which the last is empty everywhere, make eight lines.
    {"ninthColumnEmpty", "1,2,3,4,5,6,7,8,\r\na,,,,,,,h,\r\n",
     "\r\n0,7\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\na\r\n\r\n\r\n\r\n\r\n\r\n\r\nh\r\n"},
    // PostgreSQL's COPY and jq's @tsv: no quoting, backslash escapes, \N an empty text.
    {"escaped", "Name\tOrt\r\n\"Say\\\\\"\tC:\\\\x\\y\nB\t\\N\n",
     "\r\n1,1\r\nName\r\nOrt\r\n\"Say\\\"\r\nC:\\xy\r\nB\r\n\r\n", Separated::tsv, TextRule::typed, Charset::utf8, true},
    {"lenient", "Name,Ort\r\nA\xC2\xA0" "B,x\xC2\xADy\xE2\x80\x8Bz\r\nC," + fifty + "zz\r\n",
     "\r\n1,1\r\nName\r\nOrt\r\nA B\r\nxyz\r\nC\r\n" + fifty + "\r\n", Separated::csv, TextRule::lenient},
    {"headerOnly", "A\tB\tC\n", "\r\n-1,2\r\nA\r\nB\r\nC\r\n", Separated::tsv},
    {"semicolons", "Name;Ort\r\nWeber;K\xC3\xB6ln\r\nMeier;Bonn\r\n;leer\r\n", nameOrt, Separated::semicolon},
    {"separatorLine", "sep=;\r\nName;Ort\r\nWeber;K\xC3\xB6ln\r\nMeier;Bonn\r\n;leer\r\n", nameOrt},
    {"separatorLineAfterMark", "\xEF\xBB\xBFsep=\t\nName\tOrt\nWeber\tK\xC3\xB6ln\nMeier\tBonn\n\tleer\n", nameOrt},
    // TSV quoted as Python's excel-tab and sqlite3's .mode tabs write it.
    {"quotedTsv", "Name\tOrt\n\"Say \"\"hi\"\"\"\t5\" disk\n", "\r\n0,1\r\nName\r\nOrt\r\nSay \"hi\"\r\n5\" disk\r\n",
     Separated::tsv},
    {"house", "Name,Ort\r\nA\xE2\x8C\x82" "b,x\r\n", "\r\n0,1\r\nName\r\nOrt\r\nA\x7F" "b\r\nx\r\n"},
    // An export's rows: every glyph its byte, any length, names twice kept side by side.
    {"fromExport", "Name,Ort\r\nA,\xE2\x98\xBA\xE2\x90\x80\xC2\xA0\xE2\x8C\x82\r\nA," + fifty + "z\r\n",
     "\r\n1,1\r\nName\r\nOrt\r\nA\r\n\x01" + std::string(1, '\0') + "\xFF\x7F\r\nA\r\n" + fifty + "z\r\n", Separated::csv,
     TextRule::exported},
    // The program loads a file whose lines have no names; its export has an empty header.
    {"fromExportWithoutLineNames", "\t\nMeier\tBonn\n", "\r\n0,1\r\n\r\n\r\nMeier\r\nBonn\r\n", Separated::tsv,
     TextRule::exported},
};

INSTANTIATE_TEST_SUITE_P(Table, ImportMakes, testing::ValuesIn(acceptedCases),
                         [](const testing::TestParamInfo<Accepted>& i) { return std::string(i.param.name); });

TEST(Import, ClosestLettersAreStoredAndTheRowReported) {
  // "Łódź", and "é" given decomposed (e and a combining accent), which is the program's "é".
  Imported i = imported("Name,Ort\nA,\xC5\x81\xC3\xB3\x64\xC5\xBA\nB,Cafe\xCC\x81\n");
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(recordText(i.db, 1, 0), "L\xA2" "dz");
  EXPECT_EQ(recordText(i.db, 1, 1), "Caf\x82");
  EXPECT_EQ(i.changes, (std::vector<std::string>{"2: column 2: \"\xC5\x81\" stored as \"L\", \"\xC5\xBA\" stored as \"z\""}));
}

// Each change of a lenient import is told with its line and column, invisible characters by
// number; and columns left out are told once.
TEST(Import, WhatTheLenientRuleAndTheEmptyColumnsChangeIsTold) {
  ImportRules rules;
  rules.text = TextRule::lenient;
  rules.format = Separated::semicolon;
  Imported i = imported("Name;Ort;;\r\nA\xC2\xA0" "B;x\xC2\xAD\xF0\x9F\x98\x80y;;\r\nC;\"two\nlines\";;\r\n" + twentyFive +
                            fifty + ";x;;\r\n",
                        rules);
  ASSERT_TRUE(i.ok) << testing::PrintToString(i.refusals);
  EXPECT_EQ(i.changes, (std::vector<std::string>{
                           "2: column 1: U+00A0 stored as \" \"; column 2: U+00AD left out, \"\xF0\x9F\x98\x80\" left out",
                           "3: column 2: a line end stored as \" \"",
                           "5: column 1: cut to 50 characters (75)",
                           "1: columns 3 to 4 are empty in the header and every row: left out",
                       }));
  EXPECT_EQ(recordText(i.db, 1, 0), "xy");
  EXPECT_EQ(recordText(i.db, 1, 1), "two lines");
}

TEST(Import, ClosestLettersLongerThanTheirRowLeaveTheNextRowAlone) {
  // "㎯" (3 bytes) is stored as "rads2" (5): three of them outgrow their row.
  Imported i = imported("a,b\nA,\xE3\x8E\xAF\xE3\x8E\xAF\xE3\x8E\xAF\nB,hello\n");
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(recordText(i.db, 1, 0), "rads2rads2rads2");
  EXPECT_EQ(recordText(i.db, 0, 1), "B");
  EXPECT_EQ(recordText(i.db, 1, 1), "hello");
}

TEST(Import, RefusedWhenTheStoreDoesNotFit) {
  ImportRules rules;
  // 2 lines: 32 bytes a record; 20 records at the least.
  rules.freeBytes = 600;
  EXPECT_EQ(imported("a,b\r\nx,y\r\n", rules).refusals,
            (std::vector<std::string>{"1: not enough memory for 1 record (KARVENTO_MEMORY)"}));
}

// Rows that come in through a pipe are checked as they come: an endless stream of one row
// again and again, as `yes` gives it, stops after the refusals a reader can take, and rows cut
// across the pieces of the stream read whole.
TEST(Import, RowsFromAStreamAreToldAsTheyComeAndStopAfterTooManyRefusals) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread writer([w = fds[1]] {
    std::string rows = "Name,Ort\n";
    for (int i = 0; i < 4096; ++i) rows += "\"A\",b\n";
    // Until the reader has had enough: it closes its end, and the writing fails.
    for (int i = 0; i < 100000; ++i) {
      if (::send(w, rows.data(), rows.size(), MSG_NOSIGNAL) <= 0) break;
      rows = rows.substr(9) + "\"A\",b\n\"A\",b\n" + rows.substr(0, 0);
    }
    ::close(w);
  });
  RowSource source;
  source.fd = fds[0];
  Imported i = imported(std::move(source));
  ::close(fds[0]);
  writer.join();
  EXPECT_FALSE(i.ok);
  ASSERT_EQ(i.refusals.size(), static_cast<std::size_t>(maxRefusals));
  EXPECT_EQ(i.refusals[0], "3: a record name that line 2 has already: names are unique");
  EXPECT_EQ(i.report.stoppedAt, 3 + maxRefusals);
}

// A regular file is read into one buffer of its size, which the store then takes for its texts:
// asking for the end by growing that buffer once more would hold the file twice at the peak.
TEST(ImportFromAFile, HoldsTheFileOnce) {
  std::string rows = "Name,Ort\n";
  for (int i = 0; i < 20000; ++i) rows += "\"Name " + std::to_string(100000 + i) + "\",Ort\n";
  char path[] = "/tmp/kvtool-import-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::write(fd, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  RowSource source;
  source.fd = fd;
  Imported i = imported(std::move(source));
  ::close(fd);
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.db.lastRecord, 19999);
  ASSERT_NE(i.db.records.fileBytes, nullptr);
  EXPECT_LT(i.db.records.fileBytes->capacity(), rows.size() + (std::size_t{1} << 17));
}

}  // namespace

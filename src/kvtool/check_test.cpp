/*
 * Feeds small database files, written out as bytes, to the check and compares its findings with
 * the expected text. One table drives two parameterized tests: the first compares the full list of
 * problems and notes, the second holds the check against decodeDatabase on the same bytes. A new
 * row therefore has to satisfy both, and its expected lines must stand in the order the report
 * gives them.
 */
#include "kvtool/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_load.h"
#include "core/store.h"

namespace {

// Problems first, in the load's order, then the notes.
std::vector<std::string> problems(const std::string& bytes) {
  // Each finding is flattened to "LINE: text" or "LINE: note: text", so a finding that changes
  // from problem to note fails the comparison even if its words stay the same.
  std::vector<std::string> out;
  const CheckReport report = checkDatabaseBytes(bytes);
  for (const auto* list : {&report.problems, &report.notes}) {
    for (const CheckProblem& p : *list) out.push_back(std::to_string(p.line) + ": " + (p.note ? "note: " : "") + p.text);
  }
  return out;
}

// One row of the table: the name becomes part of the test's name, bytes is the whole file, and an
// empty expected list means a file without problems or notes.
struct Damage {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failures;
// without it the object would be dumped as raw bytes.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class CheckFinds : public testing::TestWithParam<Damage> {};

// Whole vectors are compared, so a missing, an additional or a misplaced finding fails alike.
TEST_P(CheckFinds, EveryProblemWithItsLine) { EXPECT_EQ(problems(GetParam().bytes), GetParam().expected); }

// Check and the load are one reader: sound exactly when the load takes the file, and the first
// problem is the load's verdict.
TEST_P(CheckFinds, AsTheLoadJudges) {
  // Only problems count here: a file with nothing but notes must still load with ErrorCode::none.
  // The constant needs its 64-bit type, since shifting a plain int by 40 exceeds its width.
  const CheckReport report = checkDatabaseBytes(GetParam().bytes);
  Database db;
  const ErrorCode verdict = decodeDatabase(GetParam().bytes, std::int64_t{1} << 40, db);
  EXPECT_EQ(report.problems.empty() ? ErrorCode::none : report.problems.front().code, verdict);
}

const std::string head = "\r\n1,1\r\nName\r\nOrt\r\n";

const Damage damages[] = {
    {"sound", head + "Meier\r\nBonn\r\nWeber\r\nK\x94ln\r\n", {}},
    {"soundWithEndMark", head + "Meier\r\nBonn\r\nWeber\r\nK\x94ln\r\n\x1a", {}},
    {"soundProtected", "A\r\n0,1\r\nName\r\nOrt\r\nLdhdq\r\nAnmm\r\n", {}},  // "B" shifted by 1
    {"empty", "", {"1: empty file: the password line and the counts are missing"}},
    {"soundWithEmptyLinesAtTheEnd", head + "Meier\r\nBonn\r\nWeber\r\nK\x94ln\r\n\r\n\r\n", {}},
    {"lfOnly", "\n0,1\nName\nOrt\nMeier\nBonn\n",
     {"1: note: the lines end in LF alone, not in CR LF (the program reads it so, and saves it with CR LF)"}},
    {"lfOnlyAndOutOfOrder", "\n1,1\nName\nOrt\nWeber\nBonn\nMeier\nUlm\n",
     {"1: note: the lines end in LF alone, not in CR LF (the program reads it so, and saves it with CR LF)",
      "7: note: out of name order: the record name comes before that of line 5"}},
    {"crOnly", "\r0,1\rName\rOrt\rMeier\rBonn\r",
     {"1: the lines end in CR alone, not in CR LF: the program refuses the file"}},
    {"byteOrderMark", "\xEF\xBB\xBF\r\n-1,1\r\nA\r\nB\r\n",
     {"1: a UTF-8 byte-order mark before line 1: the program refuses the file"}},
    {"noCounts", "\r\n", {"2: the file ends after line 1: the counts are missing"}},
    {"countsNotNumbers", "\r\nx,1\r\nA\r\nB\r\n",
     {"2: the counts must read LASTRECORD,LASTLINE (as \"-1,2\")"}},
    {"countsOutOfRange", "\r\n-1,8\r\nA\r\nB\r\n",
     {"2: the counts -1,8 are out of range: the last line 1 to 7, the last record -1 or more"}},
    {"countsWithBlanks", "\r\n -1,1\r\nA\r\nB\r\n",
     {"2: note: the counts are not in the form the program writes (blanks, signs or leading zeros)"}},
    {"fewerRecords", "\r\n2,1\r\nName\r\nOrt\r\nMeier\r\nBonn\r\nWeber\r\n",
     {"2: the counts announce 3 records of 2 lines; the file holds 1 and ends at line 7"}},
    {"moreLines", head + "Meier\r\nBonn\r\nWeber\r\nK\x94ln\r\nZoll\r\n",
     {"9: lines after the last record that the counts of line 2 announce"}},
    {"noLastCrLf", head + "Meier\r\nBonn\r\nWeber\r\nK\x94ln", {"8: note: the last line has no CR LF at its end"}},
    {"order", head + "Weber\r\nBonn\r\nMeier\r\nK\x94ln\r\n",
     {"7: note: out of name order: the record name comes before that of line 5"}},
    {"duplicate", head + "Meier\r\nBonn\r\nMeier\r\nK\x94ln\r\n",
     {"7: note: the record name of line 5 again: names are unique"}},
    {"duplicateApart", "\r\n2,1\r\nName\r\nOrt\r\nMeier\r\nx\r\nAdam\r\ny\r\nMeier\r\nz\r\n",
     {"7: note: out of name order: the record name comes before that of line 5",
      "9: note: the record name of line 5 again: names are unique"}},
    {"cannotShiftBack", "AB\r\n0,1\r\nName\r\nOrt\r\nx\xFE\r\ny\r\n",
     {"5: byte 254 cannot be shifted back by 2 (the password's length)"}},
    {"tooLong", "\r\n0,1\r\n" + std::string(26, 'n') + "\r\nOrt\r\n" + std::string(51, 'x') + "\r\ny\r\n",
     {"3: note: the line name longer than 25 characters (26)", "5: note: the text longer than 50 characters (51)"}},
    {"loneLineFeed", head + "Mei\ner\r\nBonn\r\n" "Weber\r\nK\x94ln\r\n",
     {"5: note: a line feed without CR inside the line (line ends changed to LF?)"}},
    {"controlCode", head + "Meier\r\nBo\x01nn\r\nWeber\r\nK\x94ln\r\n", {"6: note: code 1 is no character a field holds"}},
    {"passwordTooLong", std::string(20, 'p') + "\r\n-1,1\r\nA\r\nB\r\n",
     {"1: the password longer than 19 characters (20): no one can open the file"}},
    {"noCrLfAtAll", "Name,Ort", {"1: no line of the file ends in CR LF: no database file"}},
    // The load stops at the first; check goes on where the rest can be read.
    {"damageAndNotesTogether", "AB\r\n2,1\r\nName\r\nOrt\r\nx\xFE\r\ny\r\nb\r\n" + std::string(51, 'z') + "\r\n",
     {"2: the counts announce 3 records of 2 lines; the file holds 2 and ends at line 8",
      "5: byte 254 cannot be shifted back by 2 (the password's length)",
      "7: note: out of name order: the record name comes before that of line 5",
      "8: note: the text longer than 50 characters (51)"}},
};

// The row's name replaces the default index in the test's name. GoogleTest demands that these
// names be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CheckFinds, testing::ValuesIn(damages),
                         [](const testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

}  // namespace

/*
 * Holds the database's file format to literal bytes and to round trips. Small databases are
 * encoded and compared with the expected file, and files, some well formed and some not, are
 * decoded under a given amount of memory and compared by records, password or error code. The
 * layout they pin down is a password line, the counts "lastRecord,lastLine", the line names, then
 * the lines of the records. Password and records are stored shifted down by the password's length;
 * counts and line names are not. A load also puts records in name order, so expected records are
 * written in that order.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store.h"
#include "database_files.h"
#include "platform/codepage.h"
#include "test_database.h"

namespace {

// Passed to decodeDatabase as the memory it may use. At 32 bytes for a record of two lines this is
// room for more than 300 000 records, so the small files here are not refused for want of memory.
constexpr std::int64_t plentyOfMemory = 10'000'000;

// The names already stand in order, so the sort on loading leaves the records as given. cp437
// makes the ö the single byte 0x94, which the byte counts below rely on.
Database exampleDatabase(const std::string& password = "") {
  return makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}, {"Weber", cp437("Köln")}}, password);
}

// The 44 bytes are 2 for the empty password line, 5 for "1,1", 6 and 5 for the line names, and 7,
// 6, 7 and 6 for the four record lines, each with its CR LF.
TEST(FileFormat, ExampleWithoutPasswordIsTheFortyFourBytes) {
  std::string bytes = databaseFile(exampleDatabase());
  EXPECT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes, exampleFile);

  Database back;
  ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_EQ(back.lineNames, (std::vector<std::string>{"Name", "Ort"}));
  EXPECT_EQ(recordsOf(back), recordsOf(exampleDatabase()));
  EXPECT_EQ(back.password, "");
}

TEST(FileFormat, ThreeCharacterPasswordShiftsPasswordAndRecordsNotTheHead) {
  std::string bytes = databaseFile(exampleDatabase("xyz"));
  // Each code is lowered by 3, the password's length: "xyz" becomes "uvw", M (4D) becomes 4A, ö
  // (94) becomes 91. The line ends are not shifted.
  const std::string expected = std::string("uvw\r\n1,1\r\nName\r\nOrt\r\n") + "\x4A\x62\x66\x62\x6F\r\n" +
                               "\x3F\x6C\x6B\x6B\r\n" + "\x54\x62\x5F\x62\x6F\r\n" + "\x48\x91\x69\x6B\r\n";
  EXPECT_EQ(bytes, expected);

  Database back;
  ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_EQ(back.password, "xyz");
  EXPECT_EQ(recordsOf(back), recordsOf(exampleDatabase()));
}

// The counts hold last indexes, not totals: -1 means no records and 2 means three line names. The
// length is 2 + 6 + 3 * 3 = 17.
TEST(FileFormat, EmptyDatabaseIsSeventeenBytes) {
  Database db = makeDatabase({"A", "B", "C"}, {});
  std::string bytes = databaseFile(db);
  EXPECT_EQ(bytes, "\r\n-1,2\r\nA\r\nB\r\nC\r\n");
  EXPECT_EQ(bytes.size(), 17u);
  Database back;
  ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_EQ(back.lastRecord, -1);
  EXPECT_EQ(back.lastLine, 2);
  EXPECT_EQ(back.lineNames, (std::vector<std::string>{"A", "B", "C"}));
}

// The empty text still takes a line of its own, hence the two line ends at the close; without it
// the record would be a line short of the counts.
TEST(FileFormat, OneCharacterPasswordStoresBAsA) {
  std::string bytes = databaseFile(makeDatabase({"N", "M"}, {{"B", ""}}, "B"));
  EXPECT_EQ(bytes, "A\r\n0,1\r\nN\r\nM\r\nA\r\n\r\n");
}

// Every password length, with texts whose stored bytes are 13 (not before 10), 26, a 13 at the
// end of a line and a 10 at the start of the next, and the highest and lowest codes that shift.
TEST(FileFormat, RoundTripForEveryPasswordLength) {
  // 19 is the longest password a file may carry; DamagedFilesAreRefused has a file with 20
  // characters turned away.
  for (int length = 0; length <= 19; ++length) {
    SCOPED_TRACE(length);
    std::string password;
    for (int i = 0; i < length; ++i) password += static_cast<char>('a' + i % 26);
    // Gives the character that is stored as the wanted byte: for length 3, code(13) is 16, and
    // encoding takes the 3 off again. The string is built from a count and a character because
    // code(0) at length 0 is a NUL, which a C string would end at.
    auto code = [&](int stored) { return std::string(1, static_cast<char>(stored + length)); };
    // The names must stay in ascending order, since the loaded records are compared with this list
    // directly and loading sorts them.
    std::vector<std::vector<std::string>> records = {
        {"", "leer"},
        {" Anfang und Ende ", code(13) + "x" + code(26)},
        {"Ende13" + code(13), code(10) + "Anfang10"},
        {cp437("Köln, \"Straße\""), std::string(1, static_cast<char>(254)) + code(0)},
        {"Zeile" + code(10) + code(13), std::string(50, 'z')},
    };
    Database db = makeDatabase({cp437("Name"), "Ort, Land"}, records, password);
    std::string bytes = databaseFile(db);
    // Line names are in the clear whatever the password.
    EXPECT_NE(bytes.find("\r\nName\r\nOrt, Land\r\n"), std::string::npos);

    Database back;
    ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
    EXPECT_EQ(back.password, password);
    EXPECT_EQ(back.lineNames, db.lineNames);
    EXPECT_EQ(recordsOf(back), records);
    EXPECT_TRUE(storeInvariantsHold(back));
    // Encoding what was loaded must give the same bytes, which also catches a difference that the
    // comparisons by field would pass over.
    EXPECT_EQ(databaseFile(back), bytes);
  }
}

// The line end is looked for in the bytes as stored, not as held in memory: 16, 13 is harmless
// until a password of three characters turns it into a line end that would cut the text in two.
TEST(FileFormat, TextsThatWouldNotReadBackAreRefused) {
  std::string bytes;
  // Shifted by 3: 16, 13 become 13, 10.
  Database shiftedPair = makeDatabase({"N", "M"}, {{"a", std::string("x\x10\x0Dy")}}, "abc");
  EXPECT_EQ(encodeDatabase(shiftedPair, bytes), ErrorCode::unstorableText);
  Database plainPair = makeDatabase({"N", "M"}, {{"a", "x\r\ny"}});
  EXPECT_EQ(encodeDatabase(plainPair, bytes), ErrorCode::unstorableText);
  // A code below the password's length cannot be shifted down.
  Database belowShift = makeDatabase({"N", "M"}, {{"a", std::string("\x02")}}, "abc");
  // With three characters in the password, code 2 would become -1, which no byte can hold.
  EXPECT_EQ(encodeDatabase(belowShift, bytes), ErrorCode::unshiftableCharacter);
}

// All three variants must load as exactly the example's records, so neither the end-of-file mark
// nor the missing line end may show up in the last text.
TEST(FileFormat, ToleratesWhatOtherToolsDo) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no CR LF after the last line", exampleFile.substr(0, exampleFile.size() - 2)},
      {"an end-of-file mark after the last line", exampleFile + "\x1A"},
      {"blanks around the numbers", "\r\n 1 , 1 \r\nName\r\nOrt\r\nMeier\r\nBonn\r\nWeber\r\nK\x94ln\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Database back;
    ASSERT_EQ(decodeDatabase(c.bytes, plentyOfMemory, back), ErrorCode::none);
    EXPECT_EQ(recordsOf(back), recordsOf(exampleDatabase()));
  }
}

TEST(FileFormat, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  };
  // Most cases spoil one thing and keep the rest plausible: "lastLine 8" brings all nine names, so
  // only the count is wrong. The huge lastRecord fits in 64 bits and must still give damagedFile,
  // not outOfMemory. In the shifted case 255 + 1 passes 255. Of the two long passwords, 97 + 300
  // cannot be a character, while 97 + 20 can, so there the length alone is the reason.
  const Case cases[] = {
      {"empty file", "", ErrorCode::damagedFile},
      {"password line only", "\r\n", ErrorCode::damagedFile},
      {"no comma", "\r\n11\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"not a number", "\r\nx,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"decimal point", "\r\n-1,1.0\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"plus sign", "\r\n-1,+1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"three items", "\r\n-1,1,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"lastLine 0", "\r\n-1,0\r\nA\r\n", ErrorCode::damagedFile},
      {"lastLine 8", "\r\n-1,8\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\n", ErrorCode::damagedFile},
      {"lastRecord -2", "\r\n-2,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"a huge lastRecord", "\r\n999999999999999999,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"too many digits", "\r\n9999999999999999999999,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"line names missing", "\r\n-1,2\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"record line missing", "\r\n0,1\r\nA\r\nB\r\nname\r\n", ErrorCode::damagedFile},
      {"lines beyond the counts", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\nz\r\nw\r\n", ErrorCode::damagedFile},
      {"one stray line beyond the counts", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\nz\r\n", ErrorCode::damagedFile},
      {"an empty line, then text beyond the counts", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n\r\nz\r\n", ErrorCode::damagedFile},
      {"the end-of-file mark, then an empty line", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n\x1a\r\n\r\n", ErrorCode::damagedFile},
      {"CR line ends", "\r0,1\rA\rB\rx\ry\r", ErrorCode::damagedFile},
      {"CR line ends, a password", "bc\r0,1\rA\rB\rx\ry\r", ErrorCode::damagedFile},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n", ErrorCode::damagedFile},
      {"LF and CR LF mixed", "\n0,1\nA\r\nB\nx\ny\n", ErrorCode::damagedFile},
      {"a shifted code above 255", "a\r\n0,1\r\nA\r\nB\r\n\xFF\r\nx\r\n", ErrorCode::unshiftableCharacter},
      {"a password line too long to shift", std::string(300, 'a') + "\r\n-1,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
      {"a password longer than anyone can type", std::string(20, 'a') + "\r\n-1,1\r\nA\r\nB\r\n", ErrorCode::damagedFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Database back;
    EXPECT_EQ(decodeDatabase(c.bytes, plentyOfMemory, back), c.code);
  }
}

// The text must move with its name, and an empty name sorts before all others. A lastRecord of 3
// means four records here.
TEST(FileFormat, RecordsOutOfOrderArePutInNameOrder) {
  std::string bytes = "\r\n3,1\r\nName\r\nOrt\r\nWeber\r\nK\x94ln\r\nMeier\r\nBonn\r\n\r\nleer\r\nAb\r\n1\r\n";
  Database back;
  ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_TRUE(storeInvariantsHold(back));
  EXPECT_EQ(recordsOf(back), (std::vector<std::vector<std::string>>{
                                 {"", "leer"}, {"Ab", "1"}, {"Meier", "Bonn"}, {"Weber", cp437("Köln")}}));
}

// Builds a file of lastRecord + 1 records with empty texts. Counting from 1000 keeps the names
// equally long, so up to 9999 their text order is their number order and the file is already
// sorted.
std::string namedRecords(std::int64_t lastRecord) {
  std::string bytes = "\r\n" + std::to_string(lastRecord) + ",1\r\nA\r\nB\r\n";
  for (std::int64_t r = 0; r <= lastRecord; ++r) bytes += "n" + std::to_string(1000 + r) + "\r\n\r\n";
  return bytes;
}

TEST(FileFormat, NotEnoughMemoryForTheRecords) {
  // Two lines: 32 bytes a record; 2 688 bytes give a capacity of 83, 2 720 one of 84.
  Database back;
  // The capacity is one less than the records that fit: 2 688 / 32 = 84 gives 83. A lastRecord may
  // equal the capacity but not pass it, so 84 fails here and loads with 32 bytes more.
  EXPECT_EQ(decodeDatabase(namedRecords(84), 2688, back), ErrorCode::outOfMemory);
  // A lastLine of 0 cannot come from a file, since such a count is refused, so it shows that the
  // failed load left no database behind.
  EXPECT_EQ(back.lastLine, 0);
  EXPECT_EQ(decodeDatabase(namedRecords(84), 2720, back), ErrorCode::none);
  EXPECT_EQ(back.lastRecord, 84);
}

// Entry fills a store up to lastRecord == capacity, one record more than the capacity shown;
// the file of such a full store loads again.
TEST(FileFormat, AFullStoreLoadsAgain) {
  Database full;
  // 672 / 32 = 21 gives a capacity of 20, and records 0 to 20 fill it exactly.
  ASSERT_EQ(decodeDatabase(namedRecords(20), 672, full), ErrorCode::none);
  EXPECT_EQ(full.capacity, 20);
  EXPECT_EQ(full.lastRecord, full.capacity);
  Database back;
  EXPECT_EQ(decodeDatabase(databaseFile(full), 672, back), ErrorCode::none);
  EXPECT_EQ(back.lastRecord, 20);
  // One record more, with lastRecord 21 against a capacity of 20, must fail, so the limit is
  // neither too tight nor too loose.
  EXPECT_EQ(decodeDatabase(namedRecords(21), 672, back), ErrorCode::outOfMemory);
}

// Files made elsewhere that load, and what they give.
struct ForeignFile {
  // Also becomes the test's name once all but its letters are dropped, so two entries may not
  // differ in digits or punctuation alone.
  const char* what;
  std::string bytes;
  // As expected after loading, so in name order and shifted back, not as they stand in the bytes.
  std::vector<std::vector<std::string>> records;
  std::string password;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside ForeignFile; without
// it a failure would print the struct as raw bytes.
void PrintTo(const ForeignFile& f, std::ostream* os) { *os << f.what; }

class ForeignFiles : public testing::TestWithParam<ForeignFile> {};

TEST_P(ForeignFiles, Load) {
  const ForeignFile& f = GetParam();
  Database back;
  ASSERT_EQ(decodeDatabase(f.bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_EQ(recordsOf(back), f.records);
  EXPECT_EQ(back.password, f.password);
  EXPECT_TRUE(storeInvariantsHold(back));
  // Saved again as KARVENTO writes it, and loaded again, nothing is lost.
  Database again;
  ASSERT_EQ(decodeDatabase(databaseFile(back), plentyOfMemory, again), ErrorCode::none);
  EXPECT_EQ(recordsOf(again), f.records);
}

// In the password case "bc" is shifted up by 2 to "de", and "Kcgcp" likewise to "Meier". Where the
// last text is empty, the counts decide that the first empty line is that text and the later ones
// are surplus. Records of one name keep their order in the file: y 1 stays before y 3 though x
// moves ahead of both.
const ForeignFile foreignFiles[] = {
    {"Unix line ends", "\n1,1\nName\nOrt\nMeier\nBonn\nWeber\nK\x94ln\n", {{"Meier", "Bonn"}, {"Weber", "K\x94ln"}}, ""},
    {"Unix line ends, no last one", "\n0,1\nName\nOrt\nMeier\nBonn", {{"Meier", "Bonn"}}, ""},
    {"Unix line ends, a lone CR kept", "\n0,1\nName\nOrt\nMe\rier\nBonn\n", {{"Me\rier", "Bonn"}}, ""},
    {"Unix line ends and a password", "bc\n0,1\nName\nOrt\nKcgcp\n@mll\n", {{"Meier", "Bonn"}}, "de"},
    {"an empty line at the end", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n\r\n", {{"x", "y"}}, ""},
    {"empty lines at the end, the last record's text empty", "\r\n0,1\r\nA\r\nB\r\nx\r\n\r\n\r\n\r\n", {{"x", ""}}, ""},
    {"empty lines, then the end-of-file mark", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n\r\n\x1a", {{"x", "y"}}, ""},
    {"empty lines after no records", "\r\n-1,1\r\nA\r\nB\r\n\r\n\r\n", {}, ""},
    {"two records of one name", "\r\n1,1\r\nA\r\nB\r\nx\r\n1\r\nx\r\n2\r\n", {{"x", "1"}, {"x", "2"}}, ""},
    {"one name twice, out of order", "\r\n2,1\r\nA\r\nB\r\ny\r\n1\r\nx\r\n2\r\ny\r\n3\r\n",
     {{"x", "2"}, {"y", "1"}, {"y", "3"}}, ""},
};

INSTANTIATE_TEST_SUITE_P(FileFormat, ForeignFiles, testing::ValuesIn(foreignFiles),
                         [](const testing::TestParamInfo<ForeignFile>& i) {
                           std::string name;
                           for (const char* p = i.param.what; *p != 0; ++p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so blanks and commas must go.
                             if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) name += *p;
                           }
                           return name;
                         });

// Whatever a file holds, decoding either fails or gives a store whose invariants hold.
TEST(FileFormat, TruncatedAndFlippedFilesNeverBreakTheStore) {
  const std::string files[] = {
      databaseFile(exampleDatabase()),
      databaseFile(exampleDatabase("xyz")),
      databaseFile(makeDatabase({"A", "B", "C"}, {{"", "1", "2"}, {"a", "", ""}, {"b", "x", "y"}}, "p")),
  };
  // Any error code will do, since a damaged file may fail in many ways; only a successful load is
  // examined further.
  auto check = [](const std::string& bytes) {
    Database back;
    if (decodeDatabase(bytes, plentyOfMemory, back) == ErrorCode::none) {
      EXPECT_TRUE(storeInvariantsHold(back));
      EXPECT_GE(back.lastLine, 1);
    }
  };
  for (const std::string& file : files) {
    // Each cut from the empty file up to one byte short of the whole.
    for (std::size_t n = 0; n < file.size(); ++n) check(file.substr(0, n));
    for (std::size_t i = 0; i < file.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string flipped = file;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
        check(flipped);
      }
      // The characters that carry the format's structure, plus a digit that can enlarge a count
      // and a NUL. Where the byte already is that character the file is unchanged and simply
      // loads.
      for (char c : {'\r', '\n', ',', '-', '9', '\x1A', '\0'}) {
        std::string changed = file;
        changed[i] = c;
        check(changed);
      }
    }
  }
}

}  // namespace

/*
 * Feeds hand-written file bytes to decodeDatabase and looks at its verdict: small departures still
 * give the example's records, broken files give the code of the step that stops them. Each case
 * decodes into a Database of its own, so nothing left by a refused file reaches the next. The last
 * test also starts from a store and goes through encodeDatabase, since both directions must refuse
 * a code that the shift would push out of 0..255.
 */
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_load.h"
#include "core/file_test_util.h"
#include "core/file_writer.h"
#include "core/store.h"
#include "test_database.h"

namespace {

// A last line without CR LF is still counted by linesFrom. The end-of-file mark adds one line to
// that count, and spareLinesAtEnd accepts exactly that one.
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
  // The order of the checks decides the code. A huge lastRecord is held against the lines present
  // before allocateStore runs, so it counts as damage, not as a lack of memory. The 300 letters
  // are stopped by their length before a shift is tried. With lastLine 8 the nine announced names
  // are there, so the range check alone refuses it. The mark followed by an empty line leaves two
  // extra lines, of which spareLinesAtEnd accepts one.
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

TEST(FileLines, CodesThatCannotBeShiftedAreRefusedAtAnyLength) {
  for (std::size_t length : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 50u}) {
    for (std::size_t at = 0; at < length; at += 3) {
      Database db;
      ASSERT_EQ(allocateStore(db, 100'000'000, 1, 0), ErrorCode::none);
      std::string text(length, 'a');
      text[at] = '\x02';  // below the password's length once shifted down
      setRecord(db, 0, {"A", text});
      // The password itself shifts down to 94, 95, 96 without trouble, so only the record's text
      // can cause the refusal: 2 - 3 = -1.
      db.password = "abc";
      std::string bytes;
      EXPECT_EQ(encodeDatabase(db, bytes), ErrorCode::unshiftableCharacter) << length << " " << at;

      // And a file whose stored code would go past 255 when shifted back up.
      std::string file = std::string("^_`") + "\r\n0,1\r\nL0\r\nL1\r\nA\r\n" + std::string(length, 'a') + "\r\n";
      file[file.size() - 2 - length + at] = static_cast<char>(254);
      Database back;
      EXPECT_EQ(decodeDatabase(file, 100'000'000, back), ErrorCode::unshiftableCharacter) << length << " " << at;
    }
  }
}

}  // namespace

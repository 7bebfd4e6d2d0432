/*
 * Encodes databases built in memory and compares the bytes or the error code with what the format
 * asks, then decodes sound files to see the same content come back. The small cases spell out the
 * whole file. The large ones hold enough records for encodeDatabaseInPieces to cut them into
 * several batches, and they watch what its write callback receives, because a failure must leave
 * only a correct beginning of the file behind it.
 */
#include "core/file_writer.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_load.h"
#include "core/file_test_util.h"
#include "core/store.h"
#include "test_database.h"

namespace {

// Line by line with CR LF: 2 for the empty password, 5 for the counts, 6 + 5 for the names, 7 + 6
// + 7 + 6 for the texts, 44 in all. The ö is a single byte in code page 437.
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
  // Each code of the password and the texts is 3 lower: x becomes u, M goes from 4D to 4A, ö from
  // 94 to 91. The counts and line names must stay readable before the password is known.
  const std::string expected = std::string("uvw\r\n1,1\r\nName\r\nOrt\r\n") + "\x4A\x62\x66\x62\x6F\r\n" +
                               "\x3F\x6C\x6B\x6B\r\n" + "\x54\x62\x5F\x62\x6F\r\n" + "\x48\x91\x69\x6B\r\n";
  EXPECT_EQ(bytes, expected);

  Database back;
  ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_EQ(back.password, "xyz");
  EXPECT_EQ(recordsOf(back), recordsOf(exampleDatabase()));
}

// Without records the number of rounds is 0, yet the encoder's loop still runs once and writes the
// head alone.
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

TEST(FileFormat, OneCharacterPasswordStoresBAsA) {
  std::string bytes = databaseFile(makeDatabase({"N", "M"}, {{"B", ""}}, "B"));
  // The password and the record's first text both go from 66 to 65; the empty second text is a
  // bare CR LF.
  EXPECT_EQ(bytes, "A\r\n0,1\r\nN\r\nM\r\nA\r\n\r\n");
}

TEST(FileFormat, TextsThatWouldNotReadBackAreRefused) {
  std::string bytes;
  // Shifted by 3: 16, 13 become 13, 10.
  Database shiftedPair = makeDatabase({"N", "M"}, {{"a", std::string("x\x10\x0Dy")}}, "abc");
  // The pair is looked for after the shift: two lines were encoded but three line ends are
  // counted. The text in memory holds no 13, 10, so a search there would miss it.
  EXPECT_EQ(encodeDatabase(shiftedPair, bytes), ErrorCode::unstorableText);
  Database plainPair = makeDatabase({"N", "M"}, {{"a", "x\r\ny"}});
  EXPECT_EQ(encodeDatabase(plainPair, bytes), ErrorCode::unstorableText);
  // A code below the password's length cannot be shifted down.
  Database belowShift = makeDatabase({"N", "M"}, {{"a", std::string("\x02")}}, "abc");
  EXPECT_EQ(encodeDatabase(belowShift, bytes), ErrorCode::unshiftableCharacter);
}

TEST(FileLines, ATextHoldingTheLineEndIsRefusedWhereverItStands) {
  for (std::size_t at = 0; at < 40; ++at) {
    Database db;
    ASSERT_EQ(allocateStore(db, 100'000'000, 1, 2), ErrorCode::none);
    // The text stands 9 bytes into the encoded batch, after A, x and B with their line ends, so
    // the pair moves from byte 9 to byte 48 there.
    std::string text(40, 'a');
    text.insert(at, "\r\n");
    setRecord(db, 0, {"A", "x"});
    setRecord(db, 1, {"B", text});
    setRecord(db, 2, {"C", "y"});
    std::string bytes;
    EXPECT_EQ(encodeDatabase(db, bytes), ErrorCode::unstorableText) << at;
  }
}

// The file is encoded in pieces of half a megabyte: texts across the pieces' ends, one longer
// than a piece, and a text that cannot be stored far behind the first piece.
TEST(FileLines, AFileOfManyPiecesIsTheSameFile) {
  // A badRecord of -1 matches no record and gives a sound database. Names run from N10000 to
  // N12999, all of one width, so they are already in name order and decoding leaves each record at
  // its number.
  auto build = [](Database& db, const std::string& password, std::int64_t badRecord, const std::string& bad) {
    ASSERT_EQ(allocateStore(db, 100'000'000, 1, 2999), ErrorCode::none);
    db.lineNames = {"Name", "Text"};
    for (std::int64_t r = 0; r < 3000; ++r) {
      std::string text = r == 7 ? std::string(600'000, 'x') : std::string(300 + r % 17, static_cast<char>('a' + r % 20));
      setRecord(db, r, {"N" + std::to_string(10000 + r), r == badRecord ? bad : text});
    }
    db.password = password;
  };
  Database db;
  build(db, "pw", -1, "");
  std::string bytes;
  ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
  std::string pieces;
  ASSERT_EQ(encodeDatabaseInPieces(db, [&](std::span<const std::string_view> round) {
              for (std::string_view piece : round) {
                EXPECT_TRUE(piece.ends_with("\r\n"));
                pieces += piece;
              }
              return ErrorCode::none;
            }),
            ErrorCode::none);
  EXPECT_EQ(pieces, bytes);
  Database back;
  ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none);
  // Steps of 7 include record 7, the one with 600,000 characters.
  for (std::int64_t r = 0; r < 3000; r += 7) EXPECT_EQ(recordText(back, 1, r), recordText(db, 1, r)) << r;

  Database pair;
  // 3000 records make batches of 1024, so record 2500 lies in the third.
  build(pair, "", 2500, "ab\r\ncd");
  EXPECT_EQ(encodeDatabase(pair, bytes), ErrorCode::unstorableText);
  Database unshiftable;
  build(unshiftable, "pw", 2500, "a\x01");
  EXPECT_EQ(encodeDatabase(unshiftable, bytes), ErrorCode::unshiftableCharacter);
  // A write that fails ends the encoding with its error.
  int writes = 0;
  // The head waits for the first round's batches, so the first call already carries records; its
  // error must prevent a second call.
  EXPECT_EQ(encodeDatabaseInPieces(db, [&](std::span<const std::string_view>) { return ++writes == 1 ? ErrorCode::diskFull : ErrorCode::none; }),
            ErrorCode::diskFull);
  EXPECT_EQ(writes, 1);
}

// Enough records for rounds of batches encoded side by side while the round before is written:
// what reaches the file is always the file's beginning, and the first failure in the file's
// order is the verdict.
TEST(FileLines, RoundsEncodedBesideTheWritesKeepTheFilesOrder) {
  // This gives 19 batches of at most 8192 records, shared among one to four encoders depending on
  // the processors.
  constexpr std::int64_t records = 150'000;
  auto build = [](Database& db, std::int64_t badRecord) {
    ASSERT_EQ(allocateStore(db, 100'000'000, 1, records - 1), ErrorCode::none);
    db.lineNames = {"Name", "Text"};
    for (std::int64_t r = 0; r < records; ++r) {
      setRecord(db, r, {"N" + std::to_string(1'000'000 + r), r == badRecord ? "ab\r\ncd" : "t" + std::to_string(r % 97)});
    }
  };
  Database good;
  build(good, -1);
  std::string bytes;
  ASSERT_EQ(encodeDatabase(good, bytes), ErrorCode::none);
  Database back;
  ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none);
  EXPECT_EQ(recordsOf(back), recordsOf(good));

  Database bad;
  // Record 120,000 lies in the batch of records 114,688 to 122,879. That whole batch is held back,
  // so what is written ends before it.
  build(bad, 120'000);
  std::string written;
  EXPECT_EQ(encodeDatabaseInPieces(bad, [&](std::span<const std::string_view> pieces) {
              for (std::string_view piece : pieces) written += piece;
              return ErrorCode::none;
            }),
            ErrorCode::unstorableText);
  // Both databases are equal up to the bad record, so the sound file serves as the measure for the
  // part written.
  EXPECT_TRUE(bytes.starts_with(written));
  EXPECT_LT(written.size(), bytes.find("N1120000"));

  struct Case {
    int failingWrite;
    ErrorCode verdict;
  } cases[] = {{2, ErrorCode::diskFull}, {3, ErrorCode::diskFull}, {1000, ErrorCode::unstorableText}};
  // Whatever the number of encoders, at least four writes come before the bad batch is reported,
  // so failures at the second and third are met first. The thousandth call is never reached, and
  // the encoder's own verdict remains.
  for (const Case& c : cases) {
    int writes = 0;
    EXPECT_EQ(encodeDatabaseInPieces(bad, [&](std::span<const std::string_view>) { return ++writes == c.failingWrite ? ErrorCode::diskFull : ErrorCode::none; }),
              c.verdict)
        << c.failingWrite;
    if (c.verdict == ErrorCode::diskFull) {
      EXPECT_EQ(writes, c.failingWrite);
    }
  }
}

}  // namespace

// The file is cut into lines and texts are shifted many bytes at a time; these tests hold that
// word-wise work to the plain definitions, on texts full of lone CRs and LFs at every offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/field_limits.h"
#include "core/format.h"
#include "core/store.h"
#include "platform/processors.h"
#include "test_database.h"
#include "without_threads.h"

namespace {

struct Numbers {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

// Texts of 0..70 bytes from a small alphabet heavy in 13 and 10, never the pair 13, 10.
std::string awkwardText(Numbers& n) {
  static const char alphabet[] = {'\r', '\n', 'a', 'Z', ' ', '\r', '\n', static_cast<char>(200)};
  std::string t;
  std::size_t length = n.next() % 71;
  for (std::size_t i = 0; i < length; ++i) {
    char c = alphabet[n.next() % sizeof alphabet];
    if (c == '\n' && !t.empty() && t.back() == '\r') c = 'x';
    t += c;
  }
  return t;
}

// The plain definition: lines end at each CR LF, a last line without one counts.
std::vector<std::string> plainLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(FileLines, AwkwardTextsRoundTripAndReadAsThePlainSplitSays) {
  Numbers n{7};
  for (int round = 0; round < 60; ++round) {
    const std::int64_t lastLine = 1 + static_cast<std::int64_t>(n.next() % 7);
    const std::int64_t records = static_cast<std::int64_t>(n.next() % 40);
    const std::string password = round % 3 == 0 ? "" : std::string(1 + n.next() % 5, 'p');
    Database db;
    ASSERT_EQ(allocateStore(db, 100'000'000, lastLine, records - 1), ErrorCode::none);
    for (std::int64_t l = 0; l <= lastLine; ++l) db.lineNames[static_cast<std::size_t>(l)] = "L" + std::to_string(l);
    std::vector<std::vector<std::string>> want;
    for (std::int64_t r = 0; r < records; ++r) {
      std::vector<std::string> lines;
      // Names in order and unique; texts shifted down by the password must stay in 0..255.
      lines.push_back("N" + std::to_string(1000 + r) + awkwardText(n));
      for (std::int64_t l = 1; l <= lastLine; ++l) lines.push_back(awkwardText(n));
      for (std::string& t : lines) {
        for (char& c : t) {
          if (static_cast<unsigned char>(c) < password.size()) c = 'q';
        }
      }
      setRecord(db, r, lines);
      want.push_back(lines);
    }
    db.password = password;
    std::string bytes;
    ErrorCode encoded = encodeDatabase(db, bytes);
    if (encoded == ErrorCode::unstorableText) continue;  // a shifted text made the pair
    ASSERT_EQ(encoded, ErrorCode::none) << "round " << round;

    // Every text is exactly one line of the plain split, shifted as the password says.
    std::vector<std::string> lines = plainLines(bytes);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + (lastLine + 1) * (records + 1))) << "round " << round;

    Database back;
    ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none) << "round " << round;
    ASSERT_EQ(back.lastRecord, records - 1);
    for (std::int64_t r = 0; r < records; ++r) {
      for (std::int64_t l = 0; l <= lastLine; ++l) {
        ASSERT_EQ(recordText(back, l, r), want[static_cast<std::size_t>(r)][static_cast<std::size_t>(l)])
            << "round " << round << " record " << r << " line " << l;
      }
    }
  }
}

TEST(FileLines, ATextHoldingTheLineEndIsRefusedWhereverItStands) {
  for (std::size_t at = 0; at < 40; ++at) {
    Database db;
    ASSERT_EQ(allocateStore(db, 100'000'000, 1, 2), ErrorCode::none);
    std::string text(40, 'a');
    text.insert(at, "\r\n");
    setRecord(db, 0, {"A", "x"});
    setRecord(db, 1, {"B", text});
    setRecord(db, 2, {"C", "y"});
    std::string bytes;
    EXPECT_EQ(encodeDatabase(db, bytes), ErrorCode::unstorableText) << at;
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

// Every line of one length puts every line end in the same byte of each step of the line count.
TEST(FileLines, ManyLinesOfOneLengthLoad) {
  for (std::size_t length : {6u, 14u, 30u, 62u}) {
    for (std::int64_t records : {63, 64, 65, 200, 1000}) {
      Database db;
      ASSERT_EQ(allocateStore(db, 100'000'000, 1, records - 1), ErrorCode::none);
      db.lineNames = {std::string(length, 'N'), std::string(length, 'T')};
      for (std::int64_t r = 0; r < records; ++r) {
        std::string name = std::to_string(100000 + r);
        setRecord(db, r, {name + std::string(length - name.size(), 'x'), std::string(length, 't')});
      }
      std::string bytes;
      ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
      Database back;
      ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none) << length << " x " << records;
      EXPECT_EQ(back.lastRecord, records - 1);
    }
  }
}

}  // namespace

// A load packs each record into the file's buffer where its lines stood. A line whose length
// needs more bytes than its line end leaves, and a password long enough to shift the line ends
// out of 0..255, each take a way of their own, and must load the same.
TEST(FileLines, LongLinesAndLongPasswordsLoadWhereTheyStood) {
  for (std::size_t passwordLength : {std::size_t{0}, std::size_t{3}, maxPasswordLength}) {
    for (std::size_t length : {127u, 128u, 300u, 16383u, 16384u, 20000u}) {
      // The highest codes, which the shift of the longest password brings near the line ends.
      const char letter = passwordLength == maxPasswordLength ? '\xFF' : 'a';
      Database db;
      ASSERT_EQ(allocateStore(db, 100'000'000, 2, 2), ErrorCode::none);
      db.lineNames = {"A", "B", "C"};
      const std::vector<std::vector<std::string>> records = {
          {std::string(1, letter), std::string(length, letter), std::string(1, letter)},
          {std::string(2, letter), "", std::string(length, letter)},
          {std::string(3, letter), std::string(length, letter), std::string(length, letter)},
      };
      for (std::size_t r = 0; r < records.size(); ++r) setRecord(db, static_cast<std::int64_t>(r), records[r]);
      db.password = std::string(passwordLength, letter);
      std::string bytes;
      ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none) << passwordLength << " " << length;
      Database back;
      ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none) << passwordLength << " " << length;
      for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t l = 0; l < 3; ++l) {
          EXPECT_EQ(recordText(back, static_cast<std::int64_t>(l), static_cast<std::int64_t>(r)), records[r][l])
              << passwordLength << " " << length << " record " << r << " line " << l;
        }
      }
      EXPECT_EQ(back.password, db.password);
    }
  }
}

// The bytes are the store's once the records are read; "Wiederholen" after a refusal gets the
// same refusal, not a second run over bytes already changed.
TEST(FileLines, ARepeatedLoadOfTheTextsGivesTheFirstVerdict) {
  std::string file = std::string("^_`") + "\r\n1,1\r\nL0\r\nL1\r\nA\r\naaa\r\nB\r\nbb" + '\xFE' + "\r\n";
  FileReader reader;
  reader.bytes = file;
  ASSERT_EQ(readPassword(reader), ErrorCode::none);
  // The step that reads the counts finds the code before the password is asked; the step that
  // reads the texts, run on its own, must refuse it too.
  FileReader counted = reader;
  ASSERT_EQ(readCounts(counted), ErrorCode::unshiftableCharacter);
  reader.lastRecord = 1;
  reader.lastLine = 1;
  reader.position = file.find("L0");
  Database fresh;
  ASSERT_EQ(allocateStore(fresh, 100'000'000, reader.lastLine, reader.lastRecord), ErrorCode::none);
  EXPECT_EQ(readContentsInPlace(reader, file, fresh), ErrorCode::unshiftableCharacter);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(readContentsInPlace(reader, file, fresh), ErrorCode::unshiftableCharacter);
}

// The file is encoded in pieces of half a megabyte: texts across the pieces' ends, one longer
// than a piece, and a text that cannot be stored far behind the first piece.
TEST(FileLines, AFileOfManyPiecesIsTheSameFile) {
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
  for (std::int64_t r = 0; r < 3000; r += 7) EXPECT_EQ(recordText(back, 1, r), recordText(db, 1, r)) << r;

  Database pair;
  build(pair, "", 2500, "ab\r\ncd");
  EXPECT_EQ(encodeDatabase(pair, bytes), ErrorCode::unstorableText);
  Database unshiftable;
  build(unshiftable, "pw", 2500, "a\x01");
  EXPECT_EQ(encodeDatabase(unshiftable, bytes), ErrorCode::unshiftableCharacter);
  // A write that fails ends the encoding with its error.
  int writes = 0;
  EXPECT_EQ(encodeDatabaseInPieces(db, [&](std::span<const std::string_view>) { return ++writes == 1 ? ErrorCode::diskFull : ErrorCode::none; }),
            ErrorCode::diskFull);
  EXPECT_EQ(writes, 1);
}

// A file of many megabytes is read in stretches side by side (where the run has more than one
// processor); the verdict and the records are those of one run from the start.
TEST(FileLines, ALargeFileReadInStretchesIsTheFileReadInOne) {
  constexpr std::int64_t records = 150'000;  // about 12 MB: three stretches or more
  struct Case {
    const char* what;
    std::string password;
    std::int64_t (*nameOf)(std::int64_t r);  // the number in record r's name
    std::int64_t longLine;  // a record with a line too long to pack in place, or -1
    std::int64_t bad;       // a record with a code that cannot be shifted back, or -1
    ErrorCode verdict;
  };
  const auto inOrder = [](std::int64_t r) { return r; };
  const Case cases[] = {
      {"in order", "", inOrder, -1, -1, ErrorCode::none},
      {"protected", "pw", inOrder, 120'000, -1, ErrorCode::none},
      {"out of order, across the stretches' ends", "", [](std::int64_t r) { return (r * 7919) % records; }, 90'000, -1,
       ErrorCode::none},
      {"out of order, protected", "pw", [](std::int64_t r) { return (r * 7919) % records; }, -1, -1, ErrorCode::none},
      // In order at first: the sort makes its keys itself.
      {"two runs in order, one after the other", "", [](std::int64_t r) { return (r + 2 * records / 3) % records; }, -1,
       -1, ErrorCode::none},
      {"a code past 255 late in the file", "pw", inOrder, -1, 140'000, ErrorCode::unshiftableCharacter},
  };
  for (const Case& c : cases) {
    Database db;
    ASSERT_EQ(allocateStore(db, 1'000'000'000, 2, records - 1), ErrorCode::none);
    db.lineNames = {"Name", "Strasse", "Ort"};
    for (std::int64_t r = 0; r < records; ++r) {
      const std::int64_t n = c.nameOf(r);
      std::string text = r == c.longLine ? std::string(20'000, 'l') : "Strasse " + std::to_string(r % 977);
      setRecord(db, r, {"Name " + std::to_string(1'000'000 + n), text, std::string(30 + r % 40, 'o')});
    }
    db.password = c.password;
    std::string bytes;
    ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none) << c.what;
    if (c.bad >= 0) {
      // The stored town of that record: a code that shifts back past 255.
      std::size_t at = 0;
      for (std::int64_t line = 0; line < 2 + 3 + (c.bad * 3 + 2); ++line) at = bytes.find("\r\n", at) + 2;
      bytes[at] = static_cast<char>(254);
    }
    Database back;
    ASSERT_EQ(decodeDatabase(bytes, 1'000'000'000, back), c.verdict) << c.what;
    // The records are read in the pieces the counts were checked in; a reader without them
    // counts again and reads the same.
    FileReader uncounted;
    uncounted.bytes = bytes;
    Database again;
    if (readPassword(uncounted) == ErrorCode::none && readCounts(uncounted) == ErrorCode::none) {
      if (usableProcessors() > 1) {
        EXPECT_GT(uncounted.pieceCuts.size(), 2u) << c.what;
      }
      uncounted.pieceCuts.clear();
      EXPECT_EQ(allocateStore(again, 1'000'000'000, uncounted.lastLine, uncounted.lastRecord), ErrorCode::none);
      EXPECT_EQ(readContents(uncounted, again), c.verdict) << c.what;
      if (c.verdict == ErrorCode::none) {
        EXPECT_EQ(recordText(again, 2, records - 1), recordText(back, 2, records - 1)) << c.what;
      }
    }
    if (c.verdict != ErrorCode::none) continue;
    ASSERT_EQ(back.lastRecord, records - 1) << c.what;
    EXPECT_TRUE(storeInvariantsHold(back)) << c.what;
    const bool sorted = c.nameOf(records - 1) == records - 1;
    for (std::int64_t r = 0; r < records; ++r) {
      // The names sorted: record r of the load is the one named 1'000'000 + r.
      ASSERT_EQ(recordText(back, 0, r), "Name " + std::to_string(1'000'000 + r)) << c.what << " " << r;
      if (sorted && r % 997 == 0) {
        EXPECT_EQ(recordText(back, 1, r), recordText(db, 1, r)) << c.what << " " << r;
        EXPECT_EQ(recordText(back, 2, r), recordText(db, 2, r)) << c.what << " " << r;
      }
    }
    if (c.longLine >= 0 && sorted) {
      EXPECT_EQ(recordText(back, 1, c.longLine).size(), 20'000u) << c.what;
    }
  }
}

// A large file is saved and loaded by helper threads side by side; where no thread can be had
// the work is done all the same, and the database comes back whole.
TEST(FileLines, ALargeFileSavesAndLoadsWithoutThreadsToo) {
  if (usableProcessors() < 2) GTEST_SKIP() << "one processor: no helper thread is started";
  const int status = withoutMoreThreads([] {
    constexpr std::int64_t records = 150'000;
    Database db;
    if (allocateStore(db, 1'000'000'000, 2, records - 1) != ErrorCode::none) return 1;
    db.lineNames = {"Name", "Strasse", "Ort"};
    for (std::int64_t r = 0; r < records; ++r) {
      setRecord(db, r, {"Name " + std::to_string(1'000'000 + r), "Strasse " + std::to_string(r % 977), "Ort"});
    }
    std::string bytes;
    if (encodeDatabase(db, bytes) != ErrorCode::none) return 2;
    Database back;
    if (decodeDatabase(bytes, 1'000'000'000, back) != ErrorCode::none) return 4;
    return back.lastRecord == records - 1 && recordText(back, 1, records - 1) == recordText(db, 1, records - 1) ? 0 : 5;
  });
  if (status == 77) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0);
}

// Enough records for rounds of batches encoded side by side while the round before is written:
// what reaches the file is always the file's beginning, and the first failure in the file's
// order is the verdict.
TEST(FileLines, RoundsEncodedBesideTheWritesKeepTheFilesOrder) {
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
  build(bad, 120'000);
  std::string written;
  EXPECT_EQ(encodeDatabaseInPieces(bad, [&](std::span<const std::string_view> pieces) {
              for (std::string_view piece : pieces) written += piece;
              return ErrorCode::none;
            }),
            ErrorCode::unstorableText);
  EXPECT_TRUE(bytes.starts_with(written));
  EXPECT_LT(written.size(), bytes.find("N1120000"));

  struct Case {
    int failingWrite;
    ErrorCode verdict;
  } cases[] = {{2, ErrorCode::diskFull}, {3, ErrorCode::diskFull}, {1000, ErrorCode::unstorableText}};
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

// The packed blocks and the arena a load fills: texts must read back the same whichever way a
// record was made, replaced or moved, and the prefix scan must agree with reading every text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store.h"

namespace {

// Record r: a name in order, some empty lines, some past 127 characters (two-byte lengths).
std::vector<std::string> linesOf(std::int64_t r, std::int64_t lastLine) {
  std::vector<std::string> lines(static_cast<std::size_t>(lastLine + 1));
  lines[0] = "N";
  lines[0] += std::to_string(100000 + r);
  for (std::size_t l = 1; l < lines.size(); ++l) {
    if ((r + static_cast<std::int64_t>(l)) % 3 == 0) continue;
    std::size_t length = (r % 7 == 0 && l == 1) ? 130 + static_cast<std::size_t>(r % 200) : 1 + (static_cast<std::size_t>(r) * l) % 40;
    lines[l] = std::string(length, static_cast<char>('a' + (r + static_cast<std::int64_t>(l)) % 26));
    lines[l][0] = static_cast<char>(r % 5 == 0 ? 'Q' : 'b');
  }
  return lines;
}

Database loaded(std::int64_t records, std::int64_t lastLine, std::size_t arenaBytes) {
  Database db;
  EXPECT_EQ(allocateStore(db, 1'000'000'000, lastLine, records - 1), ErrorCode::none);
  reserveTexts(db, arenaBytes);
  for (std::int64_t r = 0; r < records; ++r) setRecord(db, r, linesOf(r, lastLine));
  return db;
}

void expectTexts(const Database& db, const std::vector<std::vector<std::string>>& expected) {
  ASSERT_EQ(db.lastRecord + 1, static_cast<std::int64_t>(expected.size()));
  std::string_view all[8];
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    recordLines(db, r, all);
    for (std::int64_t l = 0; l <= db.lastLine; ++l) {
      const std::string& want = expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(l)];
      ASSERT_EQ(recordText(db, l, r), want) << "record " << r << " line " << l;
      ASSERT_EQ(all[l], want) << "record " << r << " line " << l;
    }
  }
}

TEST(StorePacking, ArenaAndSingleBlocksMixThroughEditsMovesAndRemovals) {
  // The arena holds about half of the records; the rest are allocated one by one.
  const std::int64_t records = 300;
  Database db = loaded(records, 7, 9000);
  std::vector<std::vector<std::string>> expected;
  for (std::int64_t r = 0; r < records; ++r) expected.push_back(linesOf(r, 7));
  expectTexts(db, expected);

  // Edits replace blocks of the arena and single ones alike.
  for (std::int64_t r = 0; r < records; r += 5) {
    std::string changed = "changed ";
    changed += std::to_string(r);
    setRecordText(db, 3, r, changed);
    expected[static_cast<std::size_t>(r)][3] = changed;
  }
  // An all-empty record has no block; giving it texts again makes one.
  for (std::int64_t l = 0; l <= 7; ++l) setRecordText(db, l, 10, "");
  expected[10].assign(8, "");
  setRecordText(db, 0, 10, expected[9][0] + "0");
  expected[10][0] = expected[9][0] + "0";
  expectTexts(db, expected);

  moveRecord(db, 0, records - 1);
  expected.push_back(expected.front());
  expected.erase(expected.begin());
  removeRecord(db, 42);
  expected.erase(expected.begin() + 42);
  removeRecord(db, 250);
  expected.erase(expected.begin() + 250);
  expectTexts(db, expected);

  // The table moves whole, arena and all.
  Database other;
  other.lastLine = db.lastLine;
  other.lastRecord = db.lastRecord;
  other.records = std::move(db.records);
  expectTexts(other, expected);
  other.records = RecordTable{};  // frees single blocks and the arena (leaks show under ASan)
}

TEST(StorePacking, PrefixScanAgreesWithReadingEveryText) {
  for (std::int64_t lastLine : {1, 2, 7}) {
    Database db = loaded(200, lastLine, 1 << 20);
    setRecordText(db, 0, 3, "");  // a record whose name was cleared still has other lines
    for (std::int64_t l = 0; l <= lastLine; ++l) setRecordText(db, l, 17, "");
    for (std::int64_t line = 0; line <= lastLine; ++line) {
      for (const std::string& prefix : std::vector<std::string>{"", "Q", "b", "bb", "N1001", "Qzz", std::string(135, 'b')}) {
        for (std::int64_t from : {0, 1, 17, 150, 199, 200, 205}) {
          std::int64_t want = from;
          while (want <= db.lastRecord && !recordText(db, line, want).starts_with(prefix)) ++want;
          if (want > db.lastRecord) want = db.lastRecord + 1;
          EXPECT_EQ(firstWithPrefix(db, line, prefix, from), want)
              << "line " << line << " prefix '" << prefix.substr(0, 8) << "' from " << from;
        }
      }
    }
  }
}

TEST(StorePacking, LongScanFindsTheFirstMatchInWhicheverSliceItLies) {
  // Long enough that helpers read slices of it side by side.
  const std::int64_t records = 70'000;
  Database db;
  ASSERT_EQ(allocateStore(db, 1'000'000'000, 7, records - 1), ErrorCode::none);
  reserveTexts(db, static_cast<std::size_t>(records) * 40);
  for (std::int64_t r = 0; r < records; ++r) {
    const std::string name = "N" + std::to_string(1'000'000 + r);
    const std::string_view lines[8] = {name, "a", "b", "c", "d", "e", "f", "Strasse 1"};
    setRecordLines(db, r, lines);
  }
  struct Case {
    std::vector<std::int64_t> matches;
    std::int64_t from;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{5}, 0},
      {{69'999}, 0},
      {{8'191, 8'192, 16'384}, 0},
      {{24'575, 69'000}, 0},
      {{60'000, 30'001, 45'000}, 0},
      {{100, 40'000}, 101},
      {{20'000, 50'000, 50'001}, 20'001},
      {{69'998}, 69'990},
      {{3}, 70'000},
  };
  for (const Case& c : cases) {
    for (std::int64_t r : c.matches) setRecordText(db, 7, r, "Zyx");
    std::int64_t want = c.from;
    while (want < records && !recordText(db, 7, want).starts_with("Zy")) ++want;
    EXPECT_EQ(firstWithPrefix(db, 7, "Zy", c.from), want) << "from " << c.from << ", " << c.matches.size() << " matches";
    for (std::int64_t r : c.matches) setRecordText(db, 7, r, "Strasse 1");
  }
}

TEST(StorePacking, ReservedRoomOfAFileIsEnoughForItsRecords) {
  // A line of n characters takes n + 2 bytes in a file and n + 1 (n < 128) or n + 2 (n < 16384)
  // in a block, so a file's size reserves enough for everything it holds.
  Database db;
  ASSERT_EQ(allocateStore(db, 1'000'000'000, 2, 99), ErrorCode::none);
  std::size_t fileBytes = 0;
  for (std::int64_t r = 0; r < 100; ++r) {
    for (const std::string& t : linesOf(r, 2)) fileBytes += t.size() + 2;
  }
  reserveTexts(db, fileBytes);
  for (std::int64_t r = 0; r < 100; ++r) setRecord(db, r, linesOf(r, 2));
  EXPECT_LE(db.records.arenaUsed, db.records.arenaSize);
  for (char* h : db.records.handles) {
    if (h == nullptr) continue;
    EXPECT_GE(h, db.records.arena);
    EXPECT_LT(h, db.records.arena + db.records.arenaSize);
  }
}

TEST(StorePacking, CodesAreShiftedInPlaceOrNotAtAll) {
  for (std::size_t length : {0u, 5u, 15u, 16u, 17u, 40u, 130u}) {
    Database db;
    ASSERT_EQ(allocateStore(db, 1'000'000, 2, 0), ErrorCode::none);
    reserveTexts(db, 1000);
    std::vector<std::string> lines = {"Name", std::string(length, 'a'), "z"};
    setRecord(db, 0, lines);
    ASSERT_TRUE(addToCodes(db, 0, 3));
    EXPECT_EQ(recordText(db, 0, 0), "Qdph");
    EXPECT_EQ(recordText(db, 1, 0), std::string(length, 'd'));
    EXPECT_EQ(recordText(db, 2, 0), "}");
    // One code past 255 anywhere: nothing changes.
    if (length > 0) {
      std::string bad(length, 'a');
      bad[length / 2] = static_cast<char>(254);
      setRecordText(db, 1, 0, bad);
      EXPECT_FALSE(addToCodes(db, 0, 3));
      EXPECT_EQ(recordText(db, 1, 0), bad);
      EXPECT_EQ(recordText(db, 0, 0), "Qdph");
      EXPECT_FALSE(addToCodes(db, 0, -200));  // below 0 as well
      EXPECT_EQ(recordText(db, 1, 0), bad);
    }
  }
}

}  // namespace

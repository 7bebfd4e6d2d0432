/*
 * Exercises the store through its free functions: sizing from the free memory, finding a name's
 * place, moving, removing and repacking. The tests mostly start from withNames, whose second line
 * repeats the name, so that a record torn apart by a move or a removal shows in its texts. Names
 * go into the slots as given, unsorted, so a table meant for insertPosition must be written down
 * in byte order. Inserting is a sequence the caller has to keep: fill the slot behind the last
 * record, look up the position, move, then raise lastRecord.
 */
#include "core/store.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/codepage.h"

namespace {

Database withNames(const std::vector<std::string>& names, std::int64_t lastLine = 1) {
  Database db;
  EXPECT_EQ(allocateStore(db, 1'000'000, lastLine, static_cast<std::int64_t>(names.size()) - 1), ErrorCode::none);
  for (std::size_t i = 0; i < names.size(); ++i) {
    setRecordText(db, 0, static_cast<std::int64_t>(i), names[i]);
    setRecordText(db, 1, static_cast<std::int64_t>(i), "line of " + names[i]);
  }
  return db;
}

std::vector<std::string> namesOf(const Database& db, std::int64_t upTo) {
  std::vector<std::string> out;
  for (std::int64_t r = 0; r <= upTo; ++r) out.emplace_back(recordText(db, 0, r));
  return out;
}

// The capacity is the free bytes divided by 16 per line, rounded down, less one: 300000 / (8 * 16)
// = 2343 gives 2342. The least accepted is 20: 2688 / 128 = 21 gives 20, but 2672 / 128 = 20 gives
// 19 and is refused. With 112 bytes the quotient is 0, hence -1.
TEST(Store, AllocateStoreWorkedValues) {
  struct Case {
    std::int64_t lines, freeBytes, capacity;
    bool accepted;
  } cases[] = {
      {8, 300000, 2342, true}, {2, 300000, 9374, true}, {5, 65536, 818, true}, {8, 2688, 20, true},
      {8, 2672, 19, false},    {2, 672, 20, true},      {8, 112, -1, false},
  };
  for (const auto& c : cases) {
    Database db;
    ErrorCode result = allocateStore(db, c.freeBytes, c.lines - 1, -1);
    EXPECT_EQ(result == ErrorCode::none, c.accepted) << c.lines << " lines, " << c.freeBytes;
    if (c.accepted) {
      EXPECT_EQ(db.capacity, c.capacity);
      EXPECT_EQ(db.lastRecord, -1);
      EXPECT_EQ(db.lastLine, c.lines - 1);
    } else {
      EXPECT_EQ(result, ErrorCode::outOfMemory);
    }
  }
}

TEST(Store, RefusedAllocationKeepsThePreviousDatabase) {
  Database db = withNames({"Adler", "Meier"});
  db.password = "geheim";
  std::int64_t capacity = db.capacity;
  // Asks for 8 lines where the database has 2, so fields changed before the size check would show
  // below.
  EXPECT_EQ(allocateStore(db, 2672, 7, -1), ErrorCode::outOfMemory);
  EXPECT_EQ(db.capacity, capacity);
  EXPECT_EQ(db.lastRecord, 1);
  EXPECT_EQ(db.lastLine, 1);
  EXPECT_EQ(recordText(db, 1, 1), "line of Meier");
  EXPECT_EQ(db.password, "geheim");
}

TEST(Store, LoadedRecordCountMustFitTheCapacity) {
  Database db;
  // Capacity 20: entry fills the table up to lastRecord 20, so loading takes as much.
  EXPECT_EQ(allocateStore(db, 2688, 7, 20), ErrorCode::none);
  EXPECT_EQ(allocateStore(db, 2688, 7, 21), ErrorCode::outOfMemory);
}

TEST(Store, AllocationEmptiesEverything) {
  Database db = withNames({"A", "B", "C"});
  ASSERT_EQ(allocateStore(db, 100000, 2, -1), ErrorCode::none);
  for (std::int64_t r = 0; r < 5; ++r)
    for (std::int64_t l = 0; l <= 2; ++l) EXPECT_EQ(recordText(db, l, r), "");
  EXPECT_EQ(db.lineNames, std::vector<std::string>(3));
}

TEST(Store, HugeCapacityCostsNoMemoryUntilRecordsCome) {
  Database db;
  ASSERT_EQ(allocateStore(db, 16'000'000'000LL, 7, -1), ErrorCode::none);
  // 16'000'000'000 / 128 - 1 = 124'999'999 slots, while the vector of handles has not allocated
  // anything yet.
  EXPECT_GT(db.capacity, 100'000'000);
  EXPECT_EQ(db.records.handles.capacity(), 0u);
}

// Bytes compare unsigned in code page 437: capitals come before small letters, a name before its
// longer continuation, and ü (129) after e (101), so Müller follows Meier. An equal name gives the
// slot behind it.
TEST(Store, InsertPositionFollowsByteOrder) {
  struct Case {
    std::vector<std::string> table;
    std::string name;
    std::int64_t position;
  } cases[] = {
      {{}, "x", 0},
      {{"Maier", cp437("Müller")}, "Meier", 1},
      {{"Zander", "apfel"}, "Zander", 1},
      {{"apfel"}, "Zander", 0},
      {{"Ab", "Abc"}, "Abc", 2},
      {{"Abc"}, "Ab", 0},
      {{"Adler", "Meier", "Zimmermann"}, cp437("Müller"), 2},
      {{"A", "B"}, "Z", 2},
      {{"B"}, "", 0},
  };
  for (const auto& c : cases) {
    Database db = withNames(c.table);
    EXPECT_EQ(insertPosition(db, c.name), c.position) << c.name;
  }
}

TEST(Store, MoveRecordMovesOneRecordWithAllItsLines) {
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'l'; ++c) names.emplace_back(1, c);  // slots 0..11
  // t is the slot the record ends up in: 5 to 2 pushes c, d and e up by one, 2 to 5 pulls d, e and
  // f down by one.
  struct Case {
    std::int64_t s, t;
    std::string expected;
  } cases[] = {
      {5, 2, "abfcdeghijkl"},
      {2, 5, "abdefcghijkl"},
      {7, 7, "abcdefghijkl"},
  };
  for (const auto& c : cases) {
    Database db = withNames(names);
    moveRecord(db, c.s, c.t);
    std::string got;
    for (std::int64_t r = 0; r < 12; ++r) {
      got += std::string(recordText(db, 0, r));
      EXPECT_EQ(recordText(db, 1, r), "line of " + std::string(recordText(db, 0, r)));
    }
    EXPECT_EQ(got, c.expected) << c.s << "->" << c.t;
    EXPECT_EQ(db.lastRecord, 11);
  }
}

TEST(Store, NewRecordBehindTheLastMovesIntoPlace) {
  Database db = withNames({"Adler", "Meier", "Zimmermann"});
  setRecordText(db, 0, 3, cp437("Müller"));
  // Looked up while lastRecord is still 2, so the new name in slot 3 lies outside the ordered
  // records. The result is 2; raising lastRecord is left to the caller.
  std::int64_t target = insertPosition(db, cp437("Müller"));
  moveRecord(db, 3, target);
  db.lastRecord = 3;
  EXPECT_EQ(namesOf(db, 3), (std::vector<std::string>{"Adler", "Meier", cp437("Müller"), "Zimmermann"}));
  EXPECT_TRUE(storeInvariantsHold(db));
}

TEST(Store, RemoveRecord) {
  Database db = withNames({"A", "B", "C"});
  removeRecord(db, 2);
  EXPECT_EQ(db.lastRecord, 1);
  EXPECT_EQ(recordText(db, 0, 2), "");
  removeRecord(db, 0);
  EXPECT_EQ(namesOf(db, 0), std::vector<std::string>{"B"});
  EXPECT_EQ(recordText(db, 1, 0), "line of B");
  removeRecord(db, 0);
  EXPECT_EQ(db.lastRecord, -1);
  EXPECT_EQ(recordText(db, 0, 0), "");
  EXPECT_EQ(recordText(db, 1, 0), "");
  EXPECT_TRUE(storeInvariantsHold(db));
}

TEST(Store, TextsOfAnyLengthAndByteSurviveRepacking) {
  Database db = withNames({"A"}, 2);
  std::string longText(1'000'000, 'x');
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  setRecordText(db, 1, 0, longText);
  setRecordText(db, 2, 0, bytes);
  // Changed last, so the long text and the one with a zero byte in it must come through a change
  // to another line of their record.
  setRecordText(db, 0, 0, "B");
  EXPECT_EQ(recordText(db, 1, 0), longText);
  EXPECT_EQ(recordText(db, 2, 0), bytes);
  EXPECT_EQ(recordText(db, 0, 0), "B");
}

}  // namespace

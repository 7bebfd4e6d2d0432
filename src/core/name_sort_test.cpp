#include "core/name_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/store.h"

namespace {

// Line 1 holds the record's place before the sort, so that the order among equal names shows.
Database withNames(const std::vector<std::string>& names) {
  Database db;
  // An empty list asks for lastRecord -1, a store without records. EXPECT and not ASSERT, because
  // ASSERT returns without a value and this function returns a Database.
  EXPECT_EQ(allocateStore(db, 1'000'000'000, 1, static_cast<std::int64_t>(names.size()) - 1), ErrorCode::none);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string place = std::to_string(i);
    const std::string_view lines[2] = {names[i], place};
    // The place is never empty, so even a record with an empty name gets a block here; records
    // without one need their own test.
    setRecordLines(db, static_cast<std::int64_t>(i), lines);
  }
  return db;
}

// What the order must be: the one comparison, a sort that keeps equal names in their order.
std::vector<std::size_t> expectedOrder(const std::vector<std::string>& names) {
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return nameOrderLess(names[a], names[b]); });
  return order;
}

std::vector<std::size_t> placesOf(const Database& db) {
  std::vector<std::size_t> places;
  // std::stoul throws on empty text, so each record up to lastRecord must carry its number.
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) places.push_back(std::stoul(std::string(recordText(db, 1, r))));
  return places;
}

std::string randomName(std::mt19937& random, std::string_view alphabet, std::size_t longest) {
  // Both bounds are included, so empty names turn up as well. The alphabet must not be empty, or
  // size() - 1 below would wrap.
  std::string name(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
  for (char& c : name) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
  return name;
}

TEST(NameSort, OrdersAsTheComparisonAndKeepsEqualNamesInFileOrder) {
  const std::string everyByte = [] {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
  }();
  // `name` gets the generator and the record's number; with a count of 0 it is never called and
  // may be null.
  struct Case {
    const char* what;
    std::size_t count;
    std::function<std::string(std::mt19937&, std::size_t)> name;
  } cases[] = {
      {"no records", 0, nullptr},
      {"random bytes, every value", 5'000, [&](auto& r, auto) { return randomName(r, everyByte, 20); }},
      {"few letters: many equal names", 5'000, [](auto& r, auto) { return randomName(r, "ab", 4); }},
      {"zero bytes and the end of a name", 5'000, [](auto& r, auto) { return randomName(r, std::string("\0\1a", 3), 10); }},
      {"bytes from 128 on against ASCII", 5'000, [](auto& r, auto) { return randomName(r, "\x80\xff\x7f\x81z", 9); }},
      {"a long common beginning", 5'000,
       [](auto& r, auto) { return std::string(40, '\x8e') + randomName(r, "xy\x84", 12); }},
      {"every length of one letter", 300, [](auto&, auto i) { return std::string((i * 37) % 300, 'a'); }},
      {"one name throughout, long", 2'000, [](auto&, auto) { return std::string(30, 'M'); }},
      {"empty names among others", 3'000, [](auto& r, auto i) { return i % 3 == 0 ? std::string() : randomName(r, "ab", 9); }},
      // Enough records that the first pass and the buckets are shared out between threads.
      {"many records, German-like", 300'000,
       [](auto& r, auto) {
         static const char* const surnames[] = {"M\x81ller", "Schmidt", "Schmidtke", "Schneider", "Weber", "Wei\xe1"};
         static const char* const first[] = {"Anna", "Hans", "J\x81rgen", "Hans-J\x94rg", ""};
         // At most 6 * 5 * 51 = 1530 different names for 300,000 records, so long runs of equal
         // names test that ties keep their order.
         return std::string(surnames[r() % 6]) + ", " + first[r() % 5] + (r() % 4 == 0 ? " " + std::to_string(r() % 50) : "");
       }},
      {"many records, one long beginning", 200'000,
       [](auto& r, auto) { return std::string(20, 'Q') + randomName(r, "\x01\xfe", 6); }},
  };
  for (const Case& c : cases) {
    // Seeded afresh for each case, so adding or reordering cases leaves the random numbers of the
    // others unchanged.
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.count; ++i) names.push_back(c.name(random, i));
    Database db = withNames(names);
    const std::vector<std::size_t> expected = expectedOrder(names);
    std::vector<std::size_t> twins;
    EXPECT_EQ(nameOrderOf(db, &twins), expected) << c.what;
    std::vector<std::size_t> expectedTwins;
    // Place 0 has no predecessor. Names b, a, b, b give the order 1, 0, 2, 3 and the twins 2, 3.
    for (std::size_t i = 1; i < expected.size(); ++i) {
      if (names[expected[i]] == names[expected[i - 1]]) expectedTwins.push_back(i);
    }
    EXPECT_EQ(twins, expectedTwins) << c.what;
    putInNameOrder(db);
    EXPECT_EQ(placesOf(db), expected) << c.what;
    EXPECT_TRUE(storeInvariantsHold(db)) << c.what;
  }
}

// A record with no text at all has no block, and its name no bytes to read.
TEST(NameSort, RecordsWithoutAnyTextSortFirst) {
  Database db;
  ASSERT_EQ(allocateStore(db, 1'000'000, 1, 3), ErrorCode::none);
  const std::string_view b[2] = {"b", "1"};
  const std::string_view a[2] = {"a", "3"};
  setRecordLines(db, 0, b);
  // Setting record 2 leaves record 1 as a null handle and record 3 past the end of the handles, so
  // both ways of having no text are covered.
  setRecordLines(db, 2, a);
  // Records 1 and 3 tie as empty names and keep their order, then come "a" (2) and "b" (0).
  EXPECT_EQ(nameOrderOf(db), (std::vector<std::size_t>{1, 3, 2, 0}));
}

}  // namespace

/*
 * Tests deletion through the whole program: keys and the checks between them are scripted on a
 * TestProgram, run() plays them, and the database is examined afterwards. On the way the checks
 * read the screen by row and column, so they also hold the menu and the card to their places.
 */
#include "records/delete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"
#include "records/record_test_util.h"
#include "ui/app.h"

namespace {

using Names = std::vector<std::string>;

const std::string notice = "Die gesamte Datenbank wurde durchsucht!";

TEST(Delete, EmptyTextDeletesEveryRecordInTurn) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort"}, {{"Adler", "a"}, {"Berger", "b"}, {"Meier", "m"}});
  t.app.db.dirty = false;
  Names shown;
  t.key('4').key('1').enter();
  // The third '2' finds no record left to examine, which brings up the notice checked after the
  // loop.
  for (int i = 0; i < 3; ++i) {
    t.then([&] {
       shown.push_back(cardText(t, 0));  // the card stays: it shows what has just gone
       // The name has just been added to shown, so after the first deletion this expects 2 - 1 =
       // 1.
       EXPECT_EQ(t.app.db.lastRecord, 2 - static_cast<std::int64_t>(shown.size()));
       EXPECT_EQ(t.text(25, 25, 32), "Neue Suche <1>  Weitersuchen <2>");
     }).key('2');
  }
  t.then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); });
  // A new search on the empty table ends at once in the notice.
  t.key('1').then([&] { EXPECT_EQ(t.text(1, 32, 17), "Datensatz löschen"); });
  t.key('1').enter().then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); });
  t.esc().then([&] {
    for (int row = 15; row <= 18; ++row) EXPECT_EQ(t.cell(row, 27).fg, 8) << row;  // choices 2 to 5
  });
  t.run();
  EXPECT_EQ(shown, (Names{"Adler", "Berger", "Meier"}));
  EXPECT_EQ(t.app.db.lastRecord, -1);
  EXPECT_TRUE(t.app.db.records.handles.empty());
  EXPECT_TRUE(t.app.db.dirty);
}

// Neighbouring matches are the hard case: once Adler is gone from slot 0, Berger stands there.
// deleteRecord sets scanIndex to -1 so that the search looks at slot 0 again; going on at slot 1
// would skip Berger.
TEST(Delete, MatchesBehindADeletedOneAreAllFound) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort"},
               {{"Adler", "Bonn"}, {"Berger", "Bremen"}, {"Fuchs", "Celle"}, {"Meier", "Berlin"}, {"Zander", "Bonn"}});
  Names shown;
  t.key('4').key('2').type("B").enter();
  for (int i = 0; i < 4; ++i) t.then([&] { shown.push_back(cardText(t, 0)); }).key('2');
  t.then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); });
  t.run();
  EXPECT_EQ(shown, (Names{"Adler", "Berger", "Meier", "Zander"}));
  EXPECT_EQ(recordNames(t.app.db), (Names{"Fuchs"}));
  EXPECT_EQ(recordText(t.app.db, 1, 0), "Celle");
  EXPECT_TRUE(storeInvariantsHold(t.app.db));
}

TEST(Delete, AFullTableOffersEntryAgainAfterADeletion) {
  TestProgram t;
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 21; ++i) records.push_back({"R" + std::to_string(10 + i), ""});
  fillDatabase(t.app.db, {"Name", "Ort"}, {}, 32 * 21);  // capacity 20
  // The slots are filled directly, so lastRecord is set by hand below. The names R10 to R30 rise,
  // which keeps the table in name order.
  for (int i = 0; i < 21; ++i) setRecord(t.app.db, i, records[static_cast<std::size_t>(i)]);
  t.app.db.lastRecord = 20;  // full: a run of entries may fill every slot up to capacity
  t.then([&] { EXPECT_EQ(t.cell(14, 27).fg, 8); });
  t.key('1').then([&] { EXPECT_EQ(t.trimmed(1), std::string(34, ' ') + "> KARVENTO <"); });  // refused
  // Deleting R15 takes lastRecord from 20 to 19, below the capacity, so entry is offered again:
  // the menu colour changes from 8 to 7.
  t.key('4').key('1').type("R15").enter().esc().then([&] { EXPECT_EQ(t.cell(14, 27).fg, 7); });
  t.key('1').then([&] { EXPECT_EQ(t.trimmed(1), std::string(31, ' ') + "Datensatz eingeben"); });
  t.run();
  // The entry screen was opened but no name accepted, so no record was added.
  EXPECT_EQ(t.app.db.lastRecord, 19);
  EXPECT_TRUE(storeInvariantsHold(t.app.db));
}

}  // namespace

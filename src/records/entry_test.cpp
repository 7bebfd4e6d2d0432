/*
 * Plays scripted key strokes through the whole program and checks how entering and changing
 * records keeps the table in name order with unique names. Keys and checks are queued in the order
 * written, and run() plays them; a check in then() sees the screen and the store as the keys
 * before it left them. What follows run() examines the finished table. Since the queued lambdas
 * capture by reference, whatever they use must live until run() returns.
 */
#include "records/entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "records/record_test_util.h"
#include "ui/app.h"

namespace {

using Names = std::vector<std::string>;

// ASCII only, so size() is also the number of screen columns to read back from row 25.
const std::string taken = "Dieser Datensatzname ist schon vergeben!";

// Already in name order, as placing a record relies on. The records take indexes 0 to 2, so
// lastRecord is 2 and a new card begins at index 3.
void fillAdlerMeierZimmermann(TestProgram& t) {
  fillDatabase(t.app.db, {"Name", "Ort"}, {{"Adler", "Aachen"}, {"Meier", "Mainz"}, {"Zimmermann", "Zell"}});
}

TEST(Entry, NewRecordsTakeTheirPlaceInNameOrder) {
  TestProgram t;
  fillAdlerMeierZimmermann(t);
  t.key('1').then([&] {
    EXPECT_EQ(t.trimmed(1), std::string(31, ' ') + "Datensatz eingeben");
    EXPECT_EQ(t.text(5, 34, 13), "Datensatzname");
    EXPECT_EQ(t.text(8, 29, 50), dots(50));
    EXPECT_EQ(t.program.search.currentRecord, 3);
  });
  t.type("Müller").enter().then([&] {
    // The name is placed before the other lines are asked for.
    EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Meier", "Müller", "Zimmermann"}));
    // The card began at index 3, past the last record. "Müller" belongs between "Meier" (1) and
    // "Zimmermann", so it moves to 2 and currentRecord goes with it; otherwise the next line typed
    // would land in Zimmermann's record.
    EXPECT_EQ(t.program.search.currentRecord, 2);
    EXPECT_EQ(t.app.db.lastRecord, 3);
    EXPECT_TRUE(t.app.db.dirty);
    EXPECT_EQ(t.trimmed(5), "");
    EXPECT_EQ(cardText(t, 0), "Müller");
    EXPECT_EQ(t.app.console.screen.row, 10);
  });
  t.type("München").enter();
  t.enter().enter();             // an empty name is free and goes first
  t.type("adler").enter().type("Aue").enter();  // differs only in case
  t.esc();
  t.run();
  const Database& db = t.app.db;
  // Names compare by character code: 'a' comes after 'Z', so "adler" stands last and does not
  // clash with "Adler".
  EXPECT_EQ(recordNames(db), (Names{"", "Adler", "Meier", "Müller", "Zimmermann", "adler"}));
  // The store holds code page 437 bytes, so the expected text is converted before comparing.
  EXPECT_EQ(recordText(db, 1, 3), cp437("München"));
  EXPECT_EQ(recordText(db, 1, 4), "Zell");  // lines move with their record
  EXPECT_EQ(recordText(db, 1, 5), "Aue");
  EXPECT_TRUE(storeInvariantsHold(db));
}

TEST(Entry, TakenNameIsRefusedAndAskedForAgain) {
  TestProgram t;
  fillAdlerMeierZimmermann(t);
  // Cleared so that the check below shows that a refused name leaves the store unmarked.
  t.app.db.dirty = false;
  t.key('1').type("Meier").enter().then([&] {
    EXPECT_EQ(t.text(25, 20, taken.size()), taken);
    EXPECT_EQ(t.text(5, 34, 13), "Datensatzname");
    EXPECT_EQ(t.text(8, 29, 50), dots(50));  // the stored (empty) name again
    EXPECT_EQ(t.app.console.screen.row, 8);
    EXPECT_EQ(t.app.console.screen.column, 29);
    // The refused card has taken no slot; only the accepted name raises lastRecord to 3.
    EXPECT_EQ(t.app.db.lastRecord, 2);
    EXPECT_FALSE(t.app.db.dirty);
  });
  t.type("Neu").enter().then([&] {
    EXPECT_EQ(t.trimmed(25), "");
    EXPECT_EQ(t.app.db.lastRecord, 3);
  });
  t.run();
  EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Meier", "Neu", "Zimmermann"}));
}

TEST(Entry, EscapeInTheFirstLineKeepsTheRecordWithItsNameOnly) {
  TestProgram t;
  fillAdlerMeierZimmermann(t);
  t.key('1').type("Neu").enter().esc().then([&] {
    EXPECT_NE(t.trimmed(10).find("Anzahl der Datensätze: 4 "), std::string::npos);
  });
  t.run();
  EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Meier", "Neu", "Zimmermann"}));
  // "Neu" was placed at index 2 when its name was confirmed, so ESC in the second line leaves that
  // line empty instead of taking the record back.
  EXPECT_EQ(recordText(t.app.db, 1, 2), "");
  EXPECT_TRUE(t.app.db.dirty);
}

TEST(Entry, EscapeInTheNameChangesNothing) {
  TestProgram t;
  fillAdlerMeierZimmermann(t);
  t.app.db.dirty = false;
  // ESC comes before Enter, so the typed name is never placed.
  t.key('1').type("Neu").esc();
  t.run();
  EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Meier", "Zimmermann"}));
  EXPECT_FALSE(t.app.db.dirty);
}

TEST(Entry, TheLastFreeSlotIsFilledAndThenTheMainMenuFollows) {
  TestProgram t;
  std::vector<std::vector<std::string>> records;
  // Starting at 10 keeps every number at two digits, R10 to R29, so the records are built in name
  // order.
  for (int i = 0; i < 20; ++i) records.push_back({"R" + std::to_string(10 + i), ""});
  // Capacity is the highest index, not a count: the 20 records use indexes 0 to 19 and leave just
  // index 20 free.
  fillDatabase(t.app.db, {"Name", "Ort"}, records, 32 * 21);  // capacity 20
  ASSERT_EQ(t.app.db.capacity, 20);
  t.key('1').type("A").enter().type("Ort").enter().then([&] {
    EXPECT_EQ(t.trimmed(1), std::string(34, ' ') + "> KARVENTO <");
    EXPECT_NE(t.trimmed(10).find("21 (max. 20)"), std::string::npos);
    EXPECT_EQ(t.cell(14, 27).fg, 8);
  });
  // With the store full, key 1 is refused and the main menu stays.
  t.key('1').then([&] { EXPECT_EQ(t.trimmed(1), std::string(34, ' ') + "> KARVENTO <"); });
  t.run();
  EXPECT_EQ(t.app.db.lastRecord, 20);
  EXPECT_EQ(recordNames(t.app.db).front(), "A");
  EXPECT_TRUE(storeInvariantsHold(t.app.db));
}

// Changing: records are found with an empty text; every card before the one to change is
// passed with Enter in every field, which also shows that an unchanged record stays put.
TEST(Change, RenamedRecordMovesAndTheSearchGoesOnWhereItShould) {
  // One rename from `from` to `to`; `line` is the record's second line, which must stay with it.
  // Names in `refusedFirst` are tried before and must be turned down; the remaining fields are the
  // state afterwards.
  struct Case {
    std::string from, line, to;
    std::vector<std::string> refusedFirst;
    Names table;
    // scanIndex stands one before the record examined next. Berger (1) renamed Schmidt moves to 2
    // and Meier slides down to 1, so scanIndex drops to 0 or Meier would be skipped. Meier (2)
    // renamed Bauer moves to 1 and pushes Berger up to 2; scanIndex stays 2, so Berger is not
    // shown again.
    std::int64_t currentRecord, scanIndex;
    std::string examinedNext;
  } cases[] = {
      {"Berger", "b", "Schmidt", {}, {"Adler", "Meier", "Schmidt", "Zimmermann"}, 2, 0, "Meier"},
      {"Meier", "m", "Bauer", {"Adler"}, {"Adler", "Bauer", "Berger", "Zimmermann"}, 1, 2, "Zimmermann"},
      {"Meier", "m", "Meier", {}, {"Adler", "Berger", "Meier", "Zimmermann"}, 2, 2, "Zimmermann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " to " + c.to);
    TestProgram t;
    fillDatabase(t.app.db, {"Name", "Ort"},
                 {{"Adler", "a"}, {"Berger", "b"}, {"Meier", "m"}, {"Zimmermann", "z"}});
    t.app.db.dirty = false;
    t.key('5').key('1').enter();
    t.enter().enter().then([&] {
      // Passing through a card marks the store as changed even when every field was left as it
      // was.
      EXPECT_TRUE(t.app.db.dirty);
      EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Berger", "Meier", "Zimmermann"}));
      EXPECT_EQ(t.text(25, 25, 32), "Neue Suche <1>  Weitersuchen <2>");
    });
    t.key('2');
    // Meier is the third card, so Berger's must be passed as well.
    if (c.from == "Meier") t.enter().enter().key('2');
    t.then([&] { EXPECT_EQ(cardText(t, 0), c.from); });
    for (const auto& other : c.refusedFirst) {
      t.type(other).enter().then([&] {
        EXPECT_EQ(t.text(25, 20, taken.size()), taken);
        // After a refusal the card shows the stored name again, not the rejected one.
        EXPECT_EQ(cardText(t, 0), c.from);
      });
    }
    t.type(c.to).enter().then([&] {
      EXPECT_EQ(cardText(t, 0), c.to);
      EXPECT_EQ(cardText(t, 1), c.line);
    });
    t.enter().then([&] {
      EXPECT_EQ(recordNames(t.app.db), c.table);
      EXPECT_EQ(t.program.search.currentRecord, c.currentRecord);
      EXPECT_EQ(t.program.search.scanIndex, c.scanIndex);
    });
    t.key('2').then([&] { EXPECT_EQ(cardText(t, 0), c.examinedNext); });
    t.run();
    EXPECT_TRUE(storeInvariantsHold(t.app.db));
  }
}

TEST(Change, EscapeInALineKeepsTheNewNameAndPlace) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort", "Land"}, {{"Adler", "a", "A"}, {"Berger", "b", "B"}});
  // The search text "B" occurs only in Berger's record. Each Enter stores its own line, so ESC in
  // "Land" keeps both the new name and "Xanten".
  t.key('5').key('1').type("B").enter().type("Zollern").enter().type("Xanten").enter().esc();
  t.run();
  EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Zollern"}));
  EXPECT_EQ(recordText(t.app.db, 1, 1), "Xanten");
  EXPECT_EQ(recordText(t.app.db, 2, 1), "B");
}

// Two records of one name, as a file made elsewhere brings them: each changes keeping its name,
// each can be deleted, and no name entered in the program joins them.
TEST(Entry, RecordsOfOneNameFromAFileStayChangeable) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort"}, {{"Adler", "Aachen"}, {"Meier", "Bonn"}, {"Meier", "Mainz"}});
  t.key('5').key('1').type("Meier").enter().then([&] { EXPECT_EQ(cardText(t, 1), "Bonn"); });
  // Enter on the unchanged name is accepted although the other Meier has the same one.
  t.enter().type("Berlin").enter().then([&] {
    EXPECT_EQ(t.text(25, 25, 32), "Neue Suche <1>  Weitersuchen <2>");
  });
  t.key('2').then([&] { EXPECT_EQ(cardText(t, 1), "Mainz"); });
  t.enter().enter().esc();
  t.key('1').type("Meier").enter().then([&] { EXPECT_EQ(t.text(25, 20, taken.size()), taken); });
  t.esc();
  t.run();
  EXPECT_EQ(recordNames(t.app.db), (Names{"Adler", "Meier", "Meier"}));
  EXPECT_EQ(recordText(t.app.db, 1, 1), "Berlin");
  EXPECT_EQ(recordText(t.app.db, 1, 2), "Mainz");
  EXPECT_TRUE(storeInvariantsHold(t.app.db));

  TestProgram d;
  fillDatabase(d.app.db, {"Name", "Ort"}, {{"Meier", "Bonn"}, {"Meier", "Mainz"}});
  // One search and a single key 2 remove both records; lastRecord, being the highest index, then
  // ends at -1 for an empty table.
  d.key('4').key('1').type("Meier").enter().key('2').esc();
  d.run();
  EXPECT_EQ(d.app.db.lastRecord, -1);
}

TEST(Entry, TenThousandRecordsInOneRunDoNotDeepenTheStack) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort"}, {});
  constexpr int count = 10'000;
  // One and the same check marks both points, so that its own frame is the same size.
  std::vector<std::uintptr_t> marks;
  auto mark = [&] { marks.push_back(stackDepthMark()); };
  // Both marks are taken while a new card waits for its name, before the first record and after
  // the last. Equal depths show that each card returns before the next begins instead of calling
  // it.
  t.key('1').then(mark);
  // Falling names: every record goes to the front.
  for (int i = count - 1; i >= 0; --i) {
    char name[16];
    // Zero padding makes name order equal number order: without it "N10" would sort before "N9".
    // Six characters and the terminator fit the buffer.
    std::snprintf(name, sizeof name, "N%05d", i);
    t.type(name).enter().type("x").enter();
  }
  t.then(mark).esc();
  t.run();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0], marks[1]);
  EXPECT_EQ(t.app.db.lastRecord, count - 1);
  EXPECT_EQ(recordText(t.app.db, 0, 0), "N00000");
  EXPECT_TRUE(storeInvariantsHold(t.app.db));
}

}  // namespace

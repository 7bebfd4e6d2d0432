/*
 * Plays scripted keys through the whole program and checks what the record search shows, matches
 * and prints. The tests share one pattern: fill a small database, queue keys and checks in the
 * order they are to happen, then let run() play them. The checks read the screen between two keys,
 * so each stands for the moment the program waits for the next key. What they collect by reference
 * is compared after run(), when the script has filled it.
 */
#include "records/search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "records/record_test_util.h"
#include "ui/app.h"

namespace {

// Only ASCII letters, so size() is also the width in screen columns. A text with an umlaut is
// longer in UTF-8 than on the screen and needs its width given, such as 20 for "Alle Datensätze
// <CR>".
const std::string notice = "Die gesamte Datenbank wurde durchsucht!";

// Collects the record name on each card while "Weitersuchen" is pressed `steps` times.
void stepThrough(TestProgram& t, int steps, std::vector<std::string>& names) {
  // The card is read before the key that leaves it. With as many steps as there are matches, the
  // last '2' runs past the final match and brings up the notice.
  for (int i = 0; i < steps; ++i) t.then([&] { names.push_back(cardText(t, 0)); }).key('2');
}

TEST(Search, PrefixOnTheChosenLineMatchesExactlyAndInNameOrder) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort", "Land"},
               {{"Adler", "Bern", "CH"},
                {"Becker", "berlin", "DE"},
                {"Fischer", "Be", "DE"},
                {"Meier", "Berlin", "DE"},
                {"Zander", "Hamburg", "DE"}});
  std::vector<std::string> found;
  // The first '2' is the menu choice, the second picks the line "Ort". "Ber" finds Bern and
  // Berlin; "berlin" fails on its small letter and "Be" is shorter than the prefix.
  t.key('2').key('2').type("Ber").enter();
  stepThrough(t, 2, found);
  t.then([&] {
    EXPECT_EQ(t.text(13, 21, notice.size()), notice);
    // Comparing the whole row also shows that nothing is left of the prompt that began at column
    // 25.
    EXPECT_EQ(t.trimmed(25), std::string(32, ' ') + "Neue Suche <1>");
  });
  t.run();
  EXPECT_EQ(found, (std::vector<std::string>{"Adler", "Meier"}));
}

TEST(Search, EmptyTextStepsThroughEveryRecordAndNewSearchStartsAgain) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort"}, {{"Adler", "a"}, {"Berger", "b"}, {"Meier", ""}, {"Zimmermann", "z"}});
  std::vector<std::string> found;
  t.key('2').key('1').then([&] {
     // The heading is only partly redrawn: "text eingeb" from column 47 covers "nummer wähl" and
     // the old "en" in columns 58 and 59 completes the word.
     EXPECT_EQ(t.trimmed(5), std::string(21, ' ') + "Zur Suche Datensatzzeilentext eingeben");
     EXPECT_EQ(t.text(25, 31, 20), "Alle Datensätze <CR>");
     EXPECT_EQ(t.text(10, 27, 52), ": " + dots(50));  // over the number marks
   }).enter();
  stepThrough(t, 4, found);
  t.then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); })
      .key('1')
      .then([&] {
        EXPECT_EQ(t.text(1, 32, 18), "Datensatz anzeigen");
        EXPECT_EQ(t.trimmed(5), std::string(21, ' ') + "Zur Suche Datensatzzeilennummer wählen");
      })
      .key('1')
      .type("Q")
      .enter()
      .then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); });
  t.run();
  EXPECT_EQ(found, (std::vector<std::string>{"Adler", "Berger", "Meier", "Zimmermann"}));
}

TEST(Search, SelectionScreenTakesTheLineKeysAndZeroOnlyWhereItMeansSomething) {
  struct Case {
    std::uint8_t menuKey;
    std::string title;
    int titleColumn;
    bool zeroAccepted;
  } cases[] = {
      {'2', "Datensatz anzeigen", 32, false},
      {'3', "Datensatz drucken", 32, true},
      {'4', "Datensatz löschen", 32, false},
      {'5', "Datensatz ändern", 33, true},
  };
  const std::string selection = std::string(21, ' ') + "Zur Suche Datensatzzeilennummer wählen";
  const std::string textEntry = std::string(21, ' ') + "Zur Suche Datensatzzeilentext eingeben";
  for (const auto& c : cases) {
    for (std::uint8_t lastKey : {'3', '0'}) {
      SCOPED_TRACE(c.title + ", key " + static_cast<char>(lastKey));
      TestProgram t;
      fillDatabase(t.app.db, {"Name", "Ort", "Land"}, {{"Adler", "Bern", "CH"}});
      t.key(c.menuKey).then([&] {
        EXPECT_EQ(t.trimmed(1), std::string(static_cast<std::size_t>(c.titleColumn - 1), ' ') + c.title);
        EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
        EXPECT_EQ(t.trimmed(5), selection);
        EXPECT_EQ(t.text(12, 2, 29), "Land" + dots(21) + " <3>");
        if (c.menuKey == '5') {
          EXPECT_EQ(t.text(8, 46, 33), "Datensatzzeilen/Passwort" + dots(5) + " <0>");
        }
      });
      // With three lines the highest key taken is '1' + 2 = '3', so both keys here must leave the
      // selection waiting.
      t.key('4').key('9').then([&] { EXPECT_EQ(t.trimmed(5), selection); });
      if (lastKey == '0') {
        t.key('0').then([&] {
          if (c.menuKey == '5') {
            EXPECT_NE(t.trimmed(5), selection);  // the line naming has taken over
          } else {
            EXPECT_EQ(t.trimmed(5), selection);
          }
        });
      }
      // In the change operation key 0 leaves the selection, so no line key can follow it there.
      if (lastKey == '3' || c.menuKey != '5') {
        t.key('3').then([&] {
          EXPECT_EQ(t.trimmed(5), textEntry);
          EXPECT_EQ(t.app.console.screen.row, 12);
          EXPECT_EQ(t.app.console.screen.column, 29);
        });
      }
      if (lastKey == '0' && c.menuKey != '5') {
        // The print layout, as the print choice then marks it: labels only after key 0 there.
        t.esc().key('3').then([&] {
          EXPECT_EQ(t.cell(8, 53).bg, c.zeroAccepted ? 0 : 4);
          EXPECT_EQ(t.cell(8, 65).bg, c.zeroAccepted ? 4 : 0);
        });
      }
      t.run();
    }
  }
}

TEST(Search, CardFillsNamesAndTextsWithDotsAndKeepsLongOnesInsideTheFrame) {
  TestProgram t;
  const std::string fifty(50, 'x');
  // The third name has 33 characters and is cut to 25, leaving no room for dots. The texts cover
  // the empty one, one of exactly 50 and one of 70 that must be cut.
  fillDatabase(t.app.db, {"Name", "Ortsname", "Eine sehr lange Zeilenbezeichnung", "Notiz"},
               {{"Adler", "", fifty, std::string(70, 'y')}});
  t.key('2').then([&] { EXPECT_EQ(t.text(12, 2, 29), "Eine sehr lange Zeilenbez <3>"); });
  t.key('1').enter().then([&] {
    EXPECT_EQ(t.text(8, 2, 27), "Name" + dots(21) + ": ");
    EXPECT_EQ(t.text(8, 29, 50), "Adler" + dots(45));
    EXPECT_EQ(t.text(10, 2, 25), "Ortsname" + dots(17));
    EXPECT_EQ(t.text(10, 29, 50), dots(50));
    EXPECT_EQ(t.text(12, 2, 27), "Eine sehr lange Zeilenbez: ");
    EXPECT_EQ(t.text(12, 29, 50), fifty);
    EXPECT_EQ(t.text(14, 29, 50), std::string(50, 'y'));
    for (int row : {8, 10, 12, 14}) EXPECT_EQ(t.text(row, 79, 2), "  ") << row;
  });
  t.run();
}

TEST(Search, PrintModeShowsLayoutAndSpacingAndKeepsThemForTheNextSearch) {
  TestProgram t;
  fillDatabase(t.app.db, {"Name", "Ort", "Land"}, {{"Adler", "Bern", "CH"}, {"Meier", "Berlin", "DE"}});
  // Goes through every column of the layout text, so that the word between the two choices and the
  // key mark are shown to stay unmarked.
  auto layoutMarked = [&](int expectedMode) {
    for (int c = 53; c <= 77; ++c) {
      bool list = c <= 58, labels = c >= 65 && c <= 73;
      int bg = (list && expectedMode == 0) || (labels && expectedMode == 1) ? 4 : 0;
      EXPECT_EQ(t.cell(8, c).bg, bg) << "column " << c;
    }
  };
  t.key('3').then([&] {
    EXPECT_EQ(t.text(8, 53, 25), "DIN A4 oder Etiketten <0>");
    EXPECT_EQ(t.text(10, 53, 26), "Abstandszeilen <->,<+>: 1 ");
    layoutMarked(0);
  });
  // The spacing is already at its lowest value, 1, and must stay there.
  t.key('-').then([&] { EXPECT_EQ(t.text(10, 76, 3), " 1 "); });
  t.key('0').then([&] { layoutMarked(1); }).key('0').then([&] { layoutMarked(0); });
  // Eight presses lead from 1 to 9; the ninth shows that the value stops there.
  for (int i = 0; i < 9; ++i) t.key('+');
  t.then([&] { EXPECT_EQ(t.text(10, 76, 3), " 9 "); });
  t.key('0');
  // An empty text prints every record without a question, then the notice.
  std::string nineEmptyLines;
  for (int i = 0; i < 9; ++i) nineEmptyLines += "\r\n";
  const std::string labels = "Adler\r\nBern\r\nCH\r\n" + nineEmptyLines + "Meier\r\nBerlin\r\nDE\r\n" + nineEmptyLines;
  t.key('1').enter().then([&] {
    EXPECT_EQ(t.text(13, 21, notice.size()), notice);
    EXPECT_EQ(t.readFile("printer.prn"), labels);
  });
  t.key('1').then([&] {
    EXPECT_EQ(t.text(10, 53, 26), "Abstandszeilen <->,<+>: 9 ");
    layoutMarked(1);
  });
  // The next search prints with them.
  t.key('1').enter().then([&] { EXPECT_EQ(t.readFile("printer.prn"), labels + labels); });
  t.run();
}

TEST(Search, PrintingFoundRecordsAsksAfterEachOne) {
  TestProgram t;
  // Berger has "Ber" in the name but not in the searched line, so it must not be found.
  fillDatabase(t.app.db, {"Name", "Ort"}, {{"Adler", "Bern"}, {"Berger", "Köln"}, {"Meier", "Berlin"}});
  std::vector<std::string> found;
  t.key('3').key('2').type("Ber").enter();
  for (int i = 0; i < 2; ++i) {
    t.then([&] {
       found.push_back(cardText(t, 0));
       EXPECT_EQ(t.text(25, 25, 32), "Neue Suche <1>  Weitersuchen <2>");
     }).key('2');
  }
  t.then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); });
  t.run();
  EXPECT_EQ(found, (std::vector<std::string>{"Adler", "Meier"}));
}

TEST(Search, StepsThroughAHundredThousandMatchesWithoutDeepeningTheStack) {
  TestProgram t(100'000'000);
  std::vector<std::vector<std::string>> records;
  constexpr int count = 100'000;
  for (int i = 0; i < count; ++i) {
    char name[16];
    // The leading zeros make the order of the names the order of the numbers, so the last card is
    // R099999.
    std::snprintf(name, sizeof name, "R%06d", i);
    records.push_back({name, "x"});
  }
  fillDatabase(t.app.db, {"Name", "Ort"}, records, 100'000'000);
  // One and the same check marks both points, so that its own frame is the same size.
  std::vector<std::uintptr_t> marks;
  auto mark = [&] { marks.push_back(stackDepthMark()); };
  t.key('2').key('2').type("x").enter().then(mark);
  // From the first card, count - 1 steps lead to the last one, where the second mark is taken; one
  // more key brings the notice.
  for (int i = 0; i < count - 1; ++i) t.key('2');
  t.then(mark).then([&] { EXPECT_EQ(cardText(t, 0), "R099999"); });
  t.key('2').then([&] { EXPECT_EQ(t.text(13, 21, notice.size()), notice); });
  t.run();
  // Stops the test here if a mark is missing, since the next line reads both elements.
  ASSERT_EQ(marks.size(), 2u);
  // Frames left behind by each record would put the second mark at another address.
  EXPECT_EQ(marks[0], marks[1]);
}

}  // namespace

#include "ui/frame.h"

#include <gtest/gtest.h>

#include "core/store.h"
#include "program_fixture.h"

namespace {

struct Chooser {
  TestProgram t;
  char low;
  char high;
  int value = -1;  // what readChoice gave
  Chooser(int menuChoice, char low, char high, RunMode mode) : low(low), high(high) {
    initShell(t.app);
    t.app.shell.menuChoice = static_cast<MenuChoice>(menuChoice);
    t.app.shell.mode = mode;
  }
  enum class Outcome { returned, leftOperation, ended, keysRanOut };
  Outcome choose() {
    try {
      value = readChoice(t.app, low, high);
      return Outcome::returned;
    } catch (const LeaveOperation& leave) {
      EXPECT_FALSE(leave.restart);
      return Outcome::leftOperation;
    } catch (const EndProgram&) {
      return Outcome::ended;
    } catch (const KeysExhausted&) {
      return Outcome::keysRanOut;
    }
  }
};

TEST(ReadChoice, RangeOneToOneTakesOnlyOne) {
  Chooser c(6, '1', '1', RunMode::operation);
  c.t.type("20a+-").enter().key(keys::backspace).ext(keys::home).ext(keys::altX).ext(keys::f1);
  c.t.script.emplace_back(Key::empty());
  c.t.type("1").type("x");
  EXPECT_EQ(c.choose(), Chooser::Outcome::returned);
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(c.t.takeUnread(), 1u) << "the key after the choice stays unread";
}

TEST(ReadChoice, ValueOfTheDigit) {
  Chooser c(0, '2', '8', RunMode::operation);
  c.t.type("19:7");
  EXPECT_EQ(c.choose(), Chooser::Outcome::returned);
  EXPECT_EQ(c.value, 7);
}

TEST(ReadChoice, EscAndAltXByLevel) {
  struct Case {
    RunMode mode;
    bool altX;
    Chooser::Outcome expected;
  };
  const Case cases[] = {
      {RunMode::menu, false, Chooser::Outcome::returned},  // ESC means nothing in the main menu
      {RunMode::operation, false, Chooser::Outcome::leftOperation},
      {RunMode::recovery, false, Chooser::Outcome::leftOperation},
      {RunMode::menu, true, Chooser::Outcome::ended},
      {RunMode::operation, true, Chooser::Outcome::returned},  // Alt-X means nothing outside the main menu
      {RunMode::unlock, true, Chooser::Outcome::returned},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(k.mode) << (k.altX ? " Alt-X" : " ESC"));
    Chooser c(0, '0', '9', k.mode);
    writeAt(c.t.app, 5, 5, "Inhalt");
    if (k.altX) c.t.altX(); else c.t.esc();
    c.t.type("4");
    EXPECT_EQ(c.choose(), k.expected);
    if (k.expected == Chooser::Outcome::returned) {
      EXPECT_EQ(c.value, 4);
    }
    if (k.expected == Chooser::Outcome::ended) {
      EXPECT_EQ(c.t.trimmed(5), "") << "the screen is cleared";
    } else {
      EXPECT_EQ(c.t.text(5, 5, 6), "Inhalt");
    }
    EXPECT_EQ(c.t.takeUnread(), k.expected == Chooser::Outcome::returned ? 0u : 1u) << "nothing read after the end";
  }
}

TEST(ReadChoice, SpacingKeys) {
  struct Case {
    const char* name;
    int menuChoice;
    char low;
    int before;
    char key;
    int after;
    const char* written;  // row 10 from column 76
  };
  const Case cases[] = {
      {"plus", 3, '0', 4, '+', 5, " 5 "},
      {"minus", 3, '0', 5, '-', 4, " 4 "},
      {"plusAtNine", 3, '0', 9, '+', 9, "   "},
      {"minusAtOne", 3, '0', 1, '-', 1, "   "},
      {"printingFromOne", 3, '1', 4, '+', 4, "   "},
      {"notPrinting", 2, '0', 4, '+', 4, "   "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chooser c(k.menuChoice, k.low, '9', RunMode::operation);
    c.t.app.shell.spacingLines = k.before;
    const Screen& s = c.t.app.console.screen;
    c.t.key(static_cast<std::uint8_t>(k.key)).then([&] {
      EXPECT_EQ(c.t.app.shell.spacingLines, k.after);
      EXPECT_EQ(c.t.text(10, 76, 3), k.written);
      if (k.after != k.before) {
        EXPECT_EQ(s.row, 11);  // the line was ended
        EXPECT_EQ(s.column, 1);
      }
    });
    c.t.type("5");
    EXPECT_EQ(c.choose(), Chooser::Outcome::returned);
    EXPECT_EQ(c.value, 5);
    EXPECT_EQ(c.t.row(9), std::string(80, ' '));
    EXPECT_EQ(c.t.row(11), std::string(80, ' '));
  }
}

TEST(ReadChoice, SpacingScreenPlacesCursorOnEveryPass) {
  Chooser c(3, '0', '2', RunMode::operation);
  const Screen& s = c.t.app.console.screen;
  setCursor(c.t.app.console, 20, 5);
  c.t.script.emplace_back(Key::empty());
  c.t.then([&] {
    EXPECT_EQ(s.row, 10);
    EXPECT_EQ(s.column, 76);
  });
  c.t.type("1");
  EXPECT_EQ(c.choose(), Chooser::Outcome::returned);
  EXPECT_EQ(s.row, 10);
  EXPECT_EQ(s.column, 76);
}

TEST(ShowFrame, HintOnRowThree) {
  TestProgram t;
  initShell(t.app);
  showFrame(t.app);
  EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
  EXPECT_EQ(t.text(3, 30, 1), " ");
  EXPECT_EQ(t.app.console.screen.row, 4);
  EXPECT_EQ(t.app.console.screen.column, 1);
}

TEST(ClearWorkArea, BlanksRowsThreeToTwentyFiveInsideTheBorderColumns) {
  TestProgram t;
  initShell(t.app);
  for (int r = 1; r <= 25; ++r) writeAt(t.app, r, 1, std::string(80, 'x'));
  setBackground(t.app.console, 4);
  clearWorkArea(t.app);
  for (int r = 1; r <= 2; ++r) EXPECT_EQ(t.row(r), std::string(80, 'x'));
  for (int r = 3; r <= 25; ++r) {
    EXPECT_EQ(t.row(r), "x" + std::string(77, ' ') + "xx") << "row " << r;
    EXPECT_EQ(t.cell(r, 2).bg, 4);
    EXPECT_EQ(t.cell(r, 78).bg, 4);
  }
  EXPECT_EQ(t.app.console.screen.row, 25);
  EXPECT_EQ(t.app.console.screen.column, 79);
}

TEST(DotsAfter, FillsToTheWidth) {
  TestProgram t;
  initShell(t.app);
  EXPECT_EQ(utf8FromCp437(dotsAfter(t.app, 0, 19)), "···················");
  EXPECT_EQ(dotsAfter(t.app, 5, 12).size(), 7u);
  EXPECT_EQ(dotsAfter(t.app, 0, 50).size(), 50u);
  EXPECT_TRUE(dotsAfter(t.app, 12, 12).empty());
  EXPECT_TRUE(dotsAfter(t.app, 60, 50).empty());
}

// A database with records, so that the print choice is offered.
void someRecords(TestProgram& t, std::int64_t freeBytes, std::int64_t count) {
  fillNumberedRecords(t.app.db, count, freeBytes);
}

TEST(ReadChoice, MainMenuRightAfterPrintingTakesSpacingKeys) {
  TestProgram t;
  someRecords(t, 100'000, 3);
  t.type("3").esc()  // a visit of the print choice, left at once
      .then([&] {
        EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
        EXPECT_EQ(t.app.shell.menuChoice, MenuChoice::print);
      })
      .type("+")
      .then([&] {
        EXPECT_EQ(t.app.shell.spacingLines, 2);
        EXPECT_EQ(t.text(10, 76, 3), " 2 ");
      })
      .type("--")
      .then([&] {
        EXPECT_EQ(t.app.shell.spacingLines, 1);
        EXPECT_EQ(t.text(10, 76, 3), " 1 ");
        EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
      });
  t.run();
}

TEST(ReadChoice, RefusedMenuKeyEndsSpacingKeys) {
  // A full store: key 1 is refused, yet it is the choice read last.
  TestProgram t;
  someRecords(t, 32 * 21, 21);
  ASSERT_EQ(t.app.db.lastRecord, t.app.db.capacity);
  t.type("3").esc().type("1")
      .then([&] { EXPECT_EQ(t.app.shell.menuChoice, MenuChoice::enter); })
      .type("+")
      .then([&] {
        EXPECT_EQ(t.app.shell.spacingLines, 1);
        EXPECT_EQ(t.text(10, 76, 3), "   ");
        EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
      });
  t.run();
}

}  // namespace

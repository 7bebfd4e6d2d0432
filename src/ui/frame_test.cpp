/*
 * Checks readChoice with scripted keys, and the drawing helpers by the cells and cursor they
 * leave. Chooser runs one choice and turns the way it ends, a value or an exception, into an
 * Outcome to compare. Keys are queued on its TestProgram before choose is called, and the number
 * left unread shows where reading stopped.
 */
#include "ui/frame.h"

#include <gtest/gtest.h>

#include "core/store.h"
#include "program_fixture.h"

namespace {

struct Chooser {
  TestProgram t;
  char low;
  char high;
  // Stays -1 unless readChoice returns, so it cannot be mistaken for a digit.
  int value = -1;  // what readChoice gave
  Chooser(char low, char high, RunMode mode) : low(low), high(high) {
    t.app.shell.mode = mode;
  }
  enum class Outcome { returned, leftOperation, ended, keysRanOut };
  Outcome choose() {
    try {
      value = readChoice(t.app.console, t.app.shell, low, high);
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
  Chooser c('1', '1', RunMode::operation);
  // None of these may end the wait: the plain codes lie outside '1' to '1', and the extended keys
  // are skipped whatever their code.
  c.t.type("20a+-").enter().key(keys::backspace).ext(keys::home).ext(keys::altX).ext(keys::f1);
  c.t.script.emplace_back(Key::empty());
  c.t.type("1").type("x");
  EXPECT_EQ(c.choose(), Chooser::Outcome::returned);
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(c.t.takeUnread(), 1u) << "the key after the choice stays unread";
}

TEST(ReadChoice, ValueOfTheDigit) {
  Chooser c('2', '8', RunMode::operation);
  // 1 lies below the range, 9 above it, and the colon is the code right after '9'.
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
    Chooser c('0', '9', k.mode);
    writeAt(c.t.app.console, 5, 5, "Inhalt");
    if (k.altX) c.t.altX(); else c.t.esc();
    // Taken only where the key before it was ignored; after an exit it is the one key left unread.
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

TEST(ShowFrame, HintOnRowThree) {
  TestProgram t;
  showFrame(t.app.console);
  EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
  EXPECT_EQ(t.text(3, 30, 1), " ");
  // The line is ended after the hint, which puts the cursor at the start of row 4.
  EXPECT_EQ(t.app.console.screen.row, 4);
  EXPECT_EQ(t.app.console.screen.column, 1);
}

TEST(ClearWorkArea, BlanksRowsThreeToTwentyFiveInsideTheBorderColumns) {
  TestProgram t;
  for (int r = 1; r <= 25; ++r) writeAt(t.app.console, r, 1, std::string(80, 'x'));
  setBackground(t.app.console, 4);
  clearWorkArea(t.app.console);
  for (int r = 1; r <= 2; ++r) EXPECT_EQ(t.row(r), std::string(80, 'x'));
  for (int r = 3; r <= 25; ++r) {
    // 77 blanks from column 2 reach column 78, so columns 1, 79 and 80 keep their x.
    EXPECT_EQ(t.row(r), "x" + std::string(77, ' ') + "xx") << "row " << r;
    // The blanks take the background set before the call.
    EXPECT_EQ(t.cell(r, 2).bg, 4);
    EXPECT_EQ(t.cell(r, 78).bg, 4);
  }
  EXPECT_EQ(t.app.console.screen.row, 25);
  EXPECT_EQ(t.app.console.screen.column, 79);
}

TEST(DotsAfter, FillsToTheWidth) {
  TestProgram t;
  EXPECT_EQ(utf8FromCp437(dotsAfter(0, 19)), "···················");
  EXPECT_EQ(dotsAfter(5, 12).size(), 7u);
  EXPECT_EQ(dotsAfter(0, 50).size(), 50u);
  EXPECT_TRUE(dotsAfter(12, 12).empty());
  // A text wider than the field must be caught before the unsigned subtraction.
  EXPECT_TRUE(dotsAfter(60, 50).empty());
}

}  // namespace

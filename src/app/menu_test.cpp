/*
 * Runs the whole program on scripted keys and checks what the main screen shows and which keys it
 * takes. Apart from the rounding test, each test prepares a TestProgram, queues keys and `then`
 * steps on it, and plays them with run(). A step sees the screen as it stands at its place among
 * the keys, so the starting database must be set before run(). The state tests share one list of
 * refused keys: one holds it against the colours of the lines, the other against what the keys do.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/store.h"
#include "program_fixture.h"

namespace {

// A database of two lines with `count` records; freeBytes sets the capacity: (freeBytes - 32) / 32.
void defineDatabase(TestProgram& t, std::int64_t freeBytes, std::int64_t count) {
  // 100'000 free bytes give a capacity of 99'968 / 32 = 3124, far above the few records filled in
  // here, so such a store still has room.
  fillNumberedRecords(t.app.db, count, freeBytes);
}

// Entry i is expected on screen row 14 + i and belongs to menuKeys[i], so both arrays must keep
// the same order, with 0 last on row 23.
const char* const menuLines[10] = {
    "Datensatz eingeben...... <1>", "Datensatz anzeigen...... <2>", "Datensatz drucken....... <3>",
    "Datensatz löschen....... <4>", "Datensatz ändern........ <5>", "Datenbank laden......... <6>",
    "Datenbank löschen....... <7>", "Datenbank speichern..... <8>", "Datenbank erstellen..... <9>",
    "Datenbanken anzeigen.... <0>",
};
const char menuKeys[10] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

// An operation writes its title over this same row, which is why the row is enough to tell the
// screens apart.
bool onMainMenu(const TestProgram& t) {
  return t.text(1, 35, 12) == "> KARVENTO <";
}

TEST(MainScreen, EmptyProgram) {
  TestProgram t;
  t.then([&] {
    const Screen& s = t.app.console.screen;
    EXPECT_EQ(t.row(1), std::string(34, ' ') + "> KARVENTO <" + std::string(34, ' '));
    // The text has 33 characters and starts in column 24; 23 blanks before it and 24 after it fill
    // the 80 columns.
    EXPECT_EQ(t.row(10), std::string(23, ' ') + "Anzahl der Datensätze: 0 (max. 0)" + std::string(24, ' '));
    EXPECT_EQ(t.text(12, 30, 22), " Programmende <Alt-X> ");
    EXPECT_EQ(t.trimmed(8), "");
    EXPECT_EQ(t.trimmed(9), "");
    for (int r : {3, 5}) {
      // The credit lines are centred with the fraction dropped.
      std::string line = screenRow(s, r);
      std::size_t first = line.find_first_not_of(' ');
      ASSERT_NE(first, std::string::npos) << "row " << r;
      std::size_t length = line.find_last_not_of(' ') + 1 - first;
      // `first` counts from 0, screen columns from 1. A line of 35 characters would have to start
      // at 47 / 2 = 23, whereas mainScreenCentre gives 24 for that length.
      EXPECT_EQ(static_cast<int>(first) + 1, static_cast<int>((82 - length) / 2)) << "row " << r;
    }
    for (int i = 0; i < 10; ++i) {
      // The blanks read on both sides show that the label fills exactly columns 27 to 54.
      EXPECT_EQ(t.text(14 + i, 26, 30), " " + std::string(menuLines[i]) + " ") << "row " << 14 + i;
    }
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) EXPECT_EQ(t.cell(r, c).bg, 0);
    }
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.column, 1);
    EXPECT_FALSE(s.cursorVisible);
    EXPECT_EQ(t.app.console.foreground, 7);
  });
  t.run();
}

// `full` only picks the small capacity; `records` must be 21 along with it, or the store still has
// room.
struct StateCase {
  const char* name;
  bool defined;
  std::int64_t records;
  bool full;
  const char* refusedKeys;
  bool readOnly = false;  // karvento -r: every choice that changes something is refused too
};

// GoogleTest finds this by the type's namespace and prints it when a case fails; without it the
// message would show the raw bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* os) {
  *os << c.name << ": " << (c.defined ? "defined" : "none") << ", " << c.records << " records"
      << (c.full ? ", full" : "") << (c.readOnly ? ", read-only" : "") << ", refused \"" << c.refusedKeys << "\"";
}

class MainMenuStates : public ::testing::TestWithParam<StateCase> {
 protected:
  void prepare(TestProgram& t) const {
    const StateCase& c = GetParam();
    // Set before the early return, so that a read-only run without a database is covered too.
    t.app.disk.settings.readOnly = c.readOnly;
    if (!c.defined) return;
    // Capacity 20: a store is full when lastRecord reaches it, with 21 records.
    defineDatabase(t, c.full ? 32 * 21 : 100'000, c.records);
  }
};

TEST_P(MainMenuStates, GreyLinesMatchRefusedKeys) {
  const StateCase& c = GetParam();
  TestProgram t;
  prepare(t);
  t.then([&] {
    for (int i = 0; i < 10; ++i) {
      bool refused = std::string(c.refusedKeys).find(menuKeys[i]) != std::string::npos;
      int expected = refused ? 8 : 7;
      for (int col = 27; col < 27 + 28; ++col) EXPECT_EQ(t.cell(14 + i, col).fg, expected) << menuLines[i];
    }
    // These are the 33 columns of the shortest status line. The longer ones, such as 36 characters
    // from column 23, cover them as well, so one range fits each state.
    for (int col = 24; col < 57; ++col) EXPECT_EQ(t.cell(10, col).fg, 7);
  });
  t.run();
}

TEST_P(MainMenuStates, EveryKeyRefusedOrStarted) {
  const StateCase& c = GetParam();
  for (char key : menuKeys) {
    SCOPED_TRACE(std::string("key ") + key);
    // Each key gets a program of its own, because a started operation leaves the main menu and no
    // Esc is queued to come back.
    TestProgram t;
    prepare(t);
    bool refused = std::string(c.refusedKeys).find(key) != std::string::npos;
    t.key(static_cast<std::uint8_t>(key)).then([&] {
      if (refused) {
        EXPECT_TRUE(onMainMenu(t));
        // A refused key is passed over silently, without the beep of an error.
        EXPECT_EQ(t.app.console.beeps, 0);
      } else {
        EXPECT_NE(t.text(1, 35, 12), "> KARVENTO <");
      }
    });
    t.run();
  }
}

// A read-only run refuses 1, 4, 5, 7, 8 and 9 on top of what the database rules out. With records
// that leaves 0, 2, 3 and 6; without a database 2 and 3 go as well.
INSTANTIATE_TEST_SUITE_P(
    States, MainMenuStates,
    ::testing::Values(StateCase{"NoDatabase", false, 0, false, "123458"},
                      StateCase{"NoRecord", true, 0, false, "2345"},
                      StateCase{"Records", true, 3, false, ""},
                      StateCase{"FullStore", true, 21, true, "1"},
                      StateCase{"ReadOnlyWithoutDatabase", false, 0, false, "12345789", true},
                      StateCase{"ReadOnlyWithRecords", true, 3, false, "145789", true}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(MainScreen, ProtectedAndChangedLines) {
  TestProgram t;
  defineDatabase(t, 100'000, 1);
  t.app.db.password = "geheim";
  t.app.db.dirty = true;
  t.then([&] {
     EXPECT_EQ(t.text(8, 30, 22), " Datenbank geschützt! ");
     for (int col = 31; col < 51; ++col) EXPECT_EQ(t.cell(8, col).fg, 6);
     EXPECT_EQ(t.text(9, 21, 40), " Geänderte Datenbank nicht gespeichert! ");
     for (int col = 22; col < 60; ++col) EXPECT_EQ(t.cell(9, col).fg, 4);
     // The coloured lines above must not tint the text drawn after them.
     EXPECT_EQ(t.cell(10, 24).fg, 7);
     EXPECT_EQ(t.cell(12, 31).fg, 7);
     EXPECT_EQ(t.app.console.foreground, 7);
     // Both conditions end while an operation runs.
     t.app.db.password.clear();
     t.app.db.dirty = false;
   })
      .type("0")
      .esc()
      .then([&] {
        // Esc has drawn the main screen anew, so both warnings must follow the cleared state and
        // not the one at the start.
        EXPECT_TRUE(onMainMenu(t));
        EXPECT_EQ(t.trimmed(8), "");
        EXPECT_EQ(t.trimmed(9), "");
      });
  t.run();
}

TEST(MainScreen, ProtectedOnlyAndChangedOnly) {
  for (bool protectedDb : {true, false}) {
    TestProgram t;
    defineDatabase(t, 100'000, 0);
    // Only one condition holds in each pass: the warning about changes keeps row 9 even when row 8
    // stays empty.
    if (protectedDb) t.app.db.password = "x"; else t.app.db.dirty = true;
    t.then([&] {
      EXPECT_EQ(t.trimmed(8).empty(), !protectedDb);
      EXPECT_EQ(t.trimmed(9).empty(), protectedDb);
    });
    t.run();
  }
}

TEST(MainScreen, CentreRoundsHalvesToEven) {
  // The exact start is (82 - length) / 2. Length 33 gives 24.5 and goes down to 24, 35 gives 23.5
  // and goes up to 24; always rounding one way would miss one of them.
  const std::pair<int, int> cases[] = {{33, 24}, {34, 24}, {35, 24}, {36, 23}, {37, 22}, {38, 22}, {39, 22}, {49, 16}};
  for (auto [length, column] : cases) EXPECT_EQ(mainScreenCentre(length), column) << length;
}

TEST(MainScreen, StatusTextCentred) {
  struct Case {
    std::int64_t freeBytes;  // capacity (freeBytes - 32) / 32
    std::int64_t records;
    const char* status;
    int column;
  };
  const Case cases[] = {
      {32 * 101, 1, "Anzahl der Datensätze: 1 (max. 100)", 24},      // 35
      {32 * 101, 12, "Anzahl der Datensätze: 12 (max. 100)", 23},    // 36
      {32 * 1001, 12, "Anzahl der Datensätze: 12 (max. 1000)", 22},  // 37
      {32 * 21, 0, "Anzahl der Datensätze: 0 (max. 20)", 24},        // 34
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TestProgram t;
    defineDatabase(t, c.freeBytes, c.records);
    t.then([&] {
      std::string status = c.status;
      // The width is taken from the code page 437 form, where an umlaut is one byte as it is one
      // screen cell; in UTF-8 it would count twice.
      EXPECT_EQ(t.text(10, c.column - 1, cp437(status).size() + 2), " " + status + " ");
    });
    t.run();
  }
}

TEST(MainScreen, EscDoesNothing) {
  TestProgram t;
  Screen before;
  t.then([&] { before = t.app.console.screen; })
      .esc()
      .esc()
      .then([&] {
        EXPECT_TRUE(onMainMenu(t));
        EXPECT_EQ(t.app.console.screen.cells, before.cells);
      })
      .type("9")
      .then([&] { EXPECT_EQ(t.text(1, 31, 19), "Datenbank erstellen"); });
  t.run();
  // Running out of keys does not count as an end; the 9 taken after two Escs shows that the menu
  // was still reading.
  EXPECT_FALSE(t.ended);
}

TEST(MainScreen, AltXEndsAtOnceEvenWithChanges) {
  TestProgram t;
  defineDatabase(t, 100'000, 2);
  t.app.db.dirty = true;
  t.altX().type("9");
  t.run();
  EXPECT_TRUE(t.ended);
  // The 9 queued behind Alt-X must still be waiting.
  EXPECT_EQ(t.takeUnread(), 1u) << "nothing read after Alt-X";
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(t.trimmed(r), "") << "row " << r;
  for (const auto& entry : std::filesystem::directory_iterator(t.dir)) {
    EXPECT_NE(entry.path().extension(), ".kvt") << "nothing is saved";
  }
}

struct OperationCase {
  char key;
  std::int64_t records;  // -1: no database
  const char* title;
  int column;
};

TEST(OperationScreen, TitleAltXIgnoredEscBack) {
  const OperationCase cases[] = {
      {'0', -1, "Datenbanken anzeigen", 31}, {'6', -1, "Datenbank laden", 33},
      {'7', -1, "Datenbank löschen", 32},    {'9', -1, "Datenbank erstellen", 31},
      {'8', 0, "Datenbank speichern", 31},   {'1', 2, "Datensatz eingeben", 32},
      {'2', 2, "Datensatz anzeigen", 32},    {'3', 2, "Datensatz drucken", 32},
      {'4', 2, "Datensatz löschen", 32},     {'5', 2, "Datensatz ändern", 33},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.title);
    TestProgram t;
    // Saving needs only defined lines, so its case has 0 records; -1 skips the database
    // altogether.
    if (c.records >= 0) defineDatabase(t, 100'000, c.records);
    Screen before;
    std::string title = c.title;
    t.key(static_cast<std::uint8_t>(c.key))
        .then([&] {
          EXPECT_EQ(t.text(1, c.column - 1, cp437(title).size() + 1), " " + title);
          before = t.app.console.screen;
        })
        .altX()
        .then([&] {
          // Alt-X ends the program only from the main menu; inside an operation not one cell may
          // change.
          EXPECT_EQ(t.app.console.screen.cells, before.cells);
        })
        .esc()
        .then([&] { EXPECT_TRUE(onMainMenu(t)); })
        .altX();
    t.run();
    EXPECT_TRUE(t.ended);
    // An empty script proves that the last Alt-X was reached and no step was skipped.
    EXPECT_TRUE(t.script.empty());
  }
}

}  // namespace

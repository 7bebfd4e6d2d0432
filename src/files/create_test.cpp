/*
 * Plays scripted keys against the database creation and the line naming, and checks the screen and
 * the database. Keys and checks are queued on a TestProgram in the order they should happen and
 * are worked off by run(), so a check sees the state just after the keys queued before it.
 * Expectations placed after run() look at the database left behind. The last tests call
 * defineLines directly on a filled database, without the menu or run().
 */
#include "files/create.h"

#include <string>
#include <vector>

#include "database_files.h"
#include "program_fixture.h"

namespace {

// Expected text of one naming row: 11 columns of label and 25 of field make the 36 columns the
// tests read from column 22. The name's width is counted in code page 437, where "ß" is one byte,
// not two as in UTF-8.
std::string lineRow(int number, const std::string& name) {
  return " " + std::to_string(number) + ". Zeile: " + name + dots(25 - cp437(name).size());
}

// A database of three lines with one record, as if loaded and changed.
void fillOldDatabase(App& app) {
  // The last two arguments are last indexes, not counts: 2 gives three lines, 0 gives one record.
  ASSERT_EQ(allocateStore(app.db, 1'000'000, 2, 0), ErrorCode::none);
  app.db.lineNames = {"Name", "Ort", "Telefon"};
  setRecordText(app.db, 0, 0, "Meier");
  app.db.password = "alt";
  app.db.filePath = "ALT.kvt";
  app.db.savedPath = "C:\\ALT.kvt";
  // Starts out unchanged, so a true flag later on was set by the code under test.
  app.db.dirty = false;
}

}  // namespace

struct LineCountCase {
  char key;
  int lines;
  // Both values below equal 10 000 000 / (16 * lines) - 1, rounded down: 10 000 000 / 32 - 1 = 312
  // 499 for two lines.
  std::int64_t capacity;  // from the 10 000 000 bytes of the test program
};

// GoogleTest finds this overload by its name and uses it to describe a failing case.
void PrintTo(const LineCountCase& c, std::ostream* os) {
  *os << c.lines << " lines, capacity " << c.capacity;
}

class CreateWithLines : public testing::TestWithParam<LineCountCase> {};

TEST_P(CreateWithLines, EnterInEveryFieldGivesEmptyNamesAndNoPassword) {
  const LineCountCase c = GetParam();
  TestProgram t;
  t.key('9').then([&] {
    EXPECT_EQ(t.text(1, 31, 19), "Datenbank erstellen");
    EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
    EXPECT_EQ(t.trimmed(13), std::string(24, ' ') + "Anzahl der Datensatzzeilen <2-8>");
  });
  // Keys outside 2..8 do nothing.
  t.key('0').key('1').key('9').then([&] {
    // Still the value of a program without a database: no store is made before a valid digit is
    // read.
    EXPECT_EQ(t.app.db.lastLine, 0);
    EXPECT_EQ(t.text(13, 25, 32), "Anzahl der Datensatzzeilen <2-8>");
  });
  t.key(static_cast<std::uint8_t>(c.key)).then([&] {
    EXPECT_EQ(t.text(1, 31, 19), "Datenbank erstellen");
    EXPECT_EQ(t.text(5, 26, 29), "Benennung der Datensatzzeilen");
    for (int i = 0; i < c.lines; ++i) EXPECT_EQ(t.text(9 + 2 * i, 22, 36), lineRow(i + 1, "")) << i;
    // All other rows have to be blank. With two lines that includes row 13, where the question for
    // the line count stood.
    for (int r = 6; r <= 25; ++r) {
      // The last naming row is 9 + 2 * (lines - 1) = 7 + 2 * lines: row 11 for two lines, row 23
      // for eight.
      bool lineRowHere = r >= 9 && r <= 7 + 2 * c.lines && r % 2 == 1;
      if (!lineRowHere) {
        EXPECT_EQ(t.trimmed(r), "") << r;
      }
    }
    EXPECT_EQ(t.app.db.lastLine, c.lines - 1);
    EXPECT_EQ(t.app.db.capacity, c.capacity);
  });
  // One Enter for each line name; the password field comes after them and needs its own.
  for (int i = 0; i < c.lines; ++i) t.enter();
  t.then([&] { EXPECT_EQ(t.text(5, 26, 29), "Passwort: " + dots(19)); });
  t.enter().then([&] {
    EXPECT_NE(t.row(10).find("Anzahl der Datensätze: 0 (max. " + std::to_string(c.capacity) + ")"),
              std::string::npos);
    EXPECT_EQ(t.trimmed(8), "");
    EXPECT_EQ(t.text(9, 22, 38), "Geänderte Datenbank nicht gespeichert!");
    EXPECT_EQ(t.cell(9, 22).fg, 4);
  });
  t.run();
  const Database& db = t.app.db;
  EXPECT_EQ(db.lineNames, std::vector<std::string>(static_cast<std::size_t>(c.lines)));
  EXPECT_EQ(db.lastRecord, -1);
  EXPECT_EQ(db.password, "");
  EXPECT_TRUE(db.dirty);
}

// Covers both ends of the allowed range of 2 to 8 lines.
INSTANTIATE_TEST_SUITE_P(Lines, CreateWithLines,
                         testing::Values(LineCountCase{'2', 2, 312'499}, LineCountCase{'8', 8, 78'124}),
                         [](const testing::TestParamInfo<LineCountCase>& info) {
                           return std::to_string(info.param.lines) + "Lines";
                         });

TEST(CreateDatabase, NamesAndPasswordReplaceTheDatabaseInMemory) {
  TestProgram t;
  fillOldDatabase(t.app);
  t.key('9').key('2');
  // The old record is gone as soon as the naming screen appears, before any name is entered.
  t.then([&] { EXPECT_EQ(t.app.db.lastRecord, -1); });
  t.type("Straße").enter().type("Ort").enter();
  t.type("geheim").then([&] {
    EXPECT_EQ(t.text(5, 26, 29), "Passwort: ******" + dots(13));
  });
  t.enter().then([&] {
    EXPECT_EQ(t.text(8, 31, 20), "Datenbank geschützt!");
    EXPECT_EQ(t.cell(8, 31).fg, 6);
    EXPECT_EQ(t.cell(9, 22).fg, 4);
  });
  t.run();
  const Database& db = t.app.db;
  // Names are held in code page 437, so the expected text is converted from the source's UTF-8.
  EXPECT_EQ(db.lineNames, (std::vector<std::string>{cp437("Straße"), "Ort"}));
  EXPECT_EQ(db.lastLine, 1);
  EXPECT_EQ(db.lastRecord, -1);
  EXPECT_EQ(db.password, "geheim");
  EXPECT_EQ(db.savedPath, "");
  // The save dialog offers the name last used.
  EXPECT_EQ(db.filePath, "ALT.kvt");
  EXPECT_TRUE(db.dirty);
}

TEST(CreateDatabase, CapacityComesFromTheMemorySize) {
  TestProgram t(2688);
  t.key('9').key('8');
  // Eight names and the password.
  for (int i = 0; i < 9; ++i) t.enter();
  t.then([&] { EXPECT_NE(t.row(10).find("(max. 20)"), std::string::npos); });
  t.run();
  EXPECT_EQ(t.app.db.capacity, 20);
}

TEST(CreateDatabase, TooLittleMemoryKeepsThePreviousDatabase) {
  // Only 16 less than the 2688 that is enough for eight lines in the test above.
  TestProgram t(2672);
  fillOldDatabase(t.app);
  const std::string message = "Fehlerursache: Zu wenig Speicher";
  auto showsMessage = [&] {
    EXPECT_EQ(t.text(13, 25, 32), message);
    EXPECT_EQ(t.text(25, 24, 33), "Neue Eingabe <1>  Wiederholen <2>");
    // A failed allocation has to leave the old store whole, as the user may still go back to it.
    EXPECT_EQ(t.app.db.lastLine, 2);
    EXPECT_EQ(t.app.db.lastRecord, 0);
  };
  t.key('9').key('8').then([&] {
    showsMessage();
    EXPECT_EQ(t.app.console.beeps, 1);
  });
  // Wiederholen sizes the store again: still too little.
  t.key('2').then([&] {
    showsMessage();
    EXPECT_EQ(t.app.console.beeps, 2);
  });
  // Neue Eingabe starts the creation afresh.
  t.key('1').then([&] {
    EXPECT_EQ(t.text(1, 31, 19), "Datenbank erstellen");
    EXPECT_EQ(t.text(13, 25, 32), "Anzahl der Datensatzzeilen <2-8>");
  });
  // Two lines fit where eight did not.
  t.key('2').then([&] { EXPECT_EQ(t.text(5, 26, 29), "Benennung der Datensatzzeilen"); });
  t.esc();
  t.run();
  EXPECT_EQ(t.app.db.lastLine, 1);
  EXPECT_EQ(t.app.db.lastRecord, -1);
}

TEST(CreateDatabase, WiederholenSucceedsOnceTheMemoryIsThere) {
  TestProgram t(2672);
  t.key('9').key('8').then([&] {
    EXPECT_EQ(t.text(13, 25, 32), "Fehlerursache: Zu wenig Speicher");
    // Runs while the message is on screen, before the key for Wiederholen. The retry sees the new
    // size only because createDatabase reads the settings inside the attempted step.
    t.app.disk.settings.memory = 2688;
  });
  t.key('2').then([&] {
    EXPECT_EQ(t.text(5, 26, 29), "Benennung der Datensatzzeilen");
    // Row 13 is both the message row and the row of the third line name (9 + 2 * 2), so the name
    // has to replace the message completely.
    EXPECT_EQ(t.trimmed(13), std::string(21, ' ') + lineRow(3, ""));
  });
  t.run();
  EXPECT_EQ(t.app.db.capacity, 20);
}

TEST(CreateDatabase, TheFileOfTheDatabaseItReplacesIsLetGo) {
  TestProgram t;
  t.writeFile("KUNDEN.kvt", noCustomers);
  const std::string file = t.file("KUNDEN.kvt").string();
  auto heldByTheRun = [&] {
    FileLock other;
    // A second lock on the same file is refused while the run still holds its own.
    return lockPath(file, other) == ErrorCode::fileInUse;
  };
  t.then([&] { EXPECT_TRUE(heldByTheRun()); });
  // Left before the new store took the old one's place: the loaded database is still there.
  t.key('9').esc().then([&] { EXPECT_TRUE(heldByTheRun()); });
  t.key('9').key('2').then([&] { EXPECT_FALSE(heldByTheRun()); });
  t.esc();
  // The database is loaded from the name given here, before the first queued check runs.
  t.run("KUNDEN");
}

TEST(CreateDatabase, EscapeAtTheLineCountChangesNothing) {
  TestProgram t;
  fillOldDatabase(t.app);
  t.key('9').esc().then([&] { EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <"); });
  t.run();
  EXPECT_EQ(t.app.db.lastLine, 2);
  EXPECT_EQ(recordText(t.app.db, 0, 0), "Meier");
  EXPECT_EQ(t.app.db.password, "alt");
}

TEST(CreateDatabase, EscapeInALineNameKeepsTheNamesBefore) {
  TestProgram t;
  fillOldDatabase(t.app);
  t.key('9').key('3').type("Eins").enter().type("Zw").esc().then([&] {
    EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
    EXPECT_EQ(t.trimmed(8), "");  // no password
  });
  t.run();
  const Database& db = t.app.db;
  // The old database had three lines too, yet none of its names may show through. defineLines only
  // lengthens a short list, so the names have to be empty before it starts.
  EXPECT_EQ(db.lineNames, (std::vector<std::string>{"Eins", "", ""}));
  EXPECT_EQ(db.lastRecord, -1);
  EXPECT_EQ(db.password, "");
  EXPECT_TRUE(db.dirty);
}

TEST(CreateDatabase, EscapeInThePasswordKeepsAllNames) {
  TestProgram t;
  t.key('9').key('2').type("A").enter().type("B").enter().type("geh").esc();
  t.run();
  EXPECT_EQ(t.app.db.lineNames, (std::vector<std::string>{"A", "B"}));
  // The password is assigned only after its field is left with Enter, so the typed "geh" is lost.
  EXPECT_EQ(t.app.db.password, "");
}

// defineLines as the change mode of the record search calls it: on the database in memory.
struct RenameLines : testing::Test {
  TestProgram t;
  bool left = false;
  void SetUp() override {
    // Set by hand because these tests call defineLines without run().
    t.app.shell.mode = RunMode::operation;
    fillOldDatabase(t.app);
  }
  void runDefineLines() {
    // ESC leaves defineLines through this exception, and no run() surrounds the call to catch it.
    try {
      defineLines(t.app);
    } catch (const LeaveOperation& leave) {
      left = true;
      EXPECT_FALSE(leave.restart);
    }
  }
};

TEST_F(RenameLines, FieldsShowTheNamesAndEnterRemovesThePassword) {
  t.then([&] {
    EXPECT_EQ(t.text(9, 22, 36), lineRow(1, "Name"));
    EXPECT_EQ(t.text(11, 22, 36), lineRow(2, "Ort"));
    EXPECT_EQ(t.text(13, 22, 36), lineRow(3, "Telefon"));
  });
  // Typing overwrites from the first character, so "X" turns "Ort" into "Xrt". The password field
  // is offered empty, so a bare Enter there clears the old password.
  t.enter().type("X").enter().enter();
  t.then([&] { EXPECT_EQ(t.text(5, 26, 29), "Passwort: " + dots(19)); });
  t.enter();
  runDefineLines();
  EXPECT_FALSE(left);
  const Database& db = t.app.db;
  EXPECT_EQ(db.lineNames, (std::vector<std::string>{"Name", "Xrt", "Telefon"}));
  EXPECT_EQ(db.password, "");
  EXPECT_EQ(recordText(db, 0, 0), "Meier");
  // Renaming keeps the link to the saved file, whereas creating a database clears it.
  EXPECT_EQ(db.savedPath, "C:\\ALT.kvt");
  EXPECT_TRUE(db.dirty);
}

TEST_F(RenameLines, EscapeKeepsTheOldPassword) {
  struct Case {
    int enters;  // fields left with Enter before ESC
    std::vector<std::string> names;
  };
  // With one Enter, "B" falls into the second name; with three, into the password field. Each "A"
  // replaces just the first letter, as in "Name" to "Aame".
  for (const Case& c : {Case{1, {"Aame", "Ort", "Telefon"}}, Case{3, {"Aame", "Art", "Aelefon"}}}) {
    // Both cases share one program, so the names, the password and the changed flag are put back
    // first.
    fillOldDatabase(t.app);
    left = false;
    for (int i = 0; i < c.enters; ++i) t.type("A").enter();
    t.type("B").esc();
    runDefineLines();
    EXPECT_TRUE(left) << c.enters;
    // ESC in the second line name drops its typing; ESC in the password keeps every name.
    EXPECT_EQ(t.app.db.lineNames, c.names) << c.enters;
    EXPECT_EQ(t.app.db.password, "alt") << c.enters;
    EXPECT_TRUE(t.app.db.dirty) << c.enters;
  }
}

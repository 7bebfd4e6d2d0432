#include "files/save_load.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_writer.h"
#include "database_files.h"
#include "platform/read_only.h"
#include "program_fixture.h"
#include "test_database.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

const Records exampleRecords = {{"Meier", "Bonn"}, {"Weber", cp437("Köln")}};

// Replaces the whole database, so a field such as savedPath has to be set after this call.
void fill(Database& db, const std::vector<std::string>& lineNames, const Records& records,
          const std::string& password = "") {
  db = makeDatabase(lineNames, records, password);
  db.dirty = true;
}

std::string fileOf(const Records& records, const std::string& password) {
  Database db;
  fill(db, {"Name", "Ort"}, records, password);
  return databaseFile(db);
}

// Everything of the database but filePath, which a load sets even when it fails.
std::string contents(const Database& db) {
  // The verdict is dropped here: this is a snapshot to compare before and after, not a file to be
  // loaded.
  std::string bytes;
  (void)encodeDatabase(db, bytes);
  return bytes + "|" + std::to_string(db.capacity) + "|" + (db.dirty ? "dirty" : "clean") + "|" + db.savedPath +
         "|" + db.password;
}

struct SaveLoad : testing::Test {
  TestProgram t;

  // A database of its own in memory, changed since it was loaded from elsewhere.
  void fillSentinel() {
    t.app.db = Database{};
    // Differs from the files under test in its number of lines, its password and its change mark,
    // so that anything a failed load took over shows up in the comparison.
    fill(t.app.db, {"Art", "Menge", "Ort"}, {{"Apfel", "3", "Keller"}, {"Birne", "", "Regal"}}, "alt");
    t.app.db.savedPath = "VORHER.kvt";
  }

  bool onMainMenu() const { return t.text(1, 35, 12) == "> KARVENTO <"; }
  bool passwordAsked() const { return t.text(13, 26, 29) == "Passwort: ···················"; }
  std::string message() const { return t.stripped(13); }
  std::size_t messageColumn() const { return t.trimmed(13).find_first_not_of(' ') + 1; }

  void save(const std::string& name) { t.key('8').type(name).enter(); }
  bool readOnly(const std::string& name) { return isReadOnly(t.app.disk, name); }
};

TEST_F(SaveLoad, SaveWritesTheFileAndClearsTheChangeMark) {
  fill(t.app.db, {"Name", "Ort"}, exampleRecords);
  t.key('8').then([&] {
    EXPECT_EQ(t.text(1, 31, 19), "Datenbank speichern");
    EXPECT_EQ(t.text(15, 23, 11), "Dateiname: ");
  });
  t.type("ADRESSEN").enter().then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run();
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), exampleFile);
  EXPECT_EQ(t.app.db.filePath, "ADRESSEN.kvt");
  EXPECT_EQ(t.app.db.savedPath, "ADRESSEN.kvt");
  EXPECT_FALSE(t.app.db.dirty);
  EXPECT_FALSE(readOnly("ADRESSEN.kvt"));
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.dir), std::filesystem::directory_iterator()), 1);
}

// An empty name would be the hidden ".kvt", which no listing shows: refused as not found.
TEST_F(SaveLoad, AnEmptyNameIsNotFound) {
  fill(t.app.db, {"Name", "Ort"}, exampleRecords);
  t.key('8').enter().then([&] {
    EXPECT_EQ(message(), "Fehlerursache: Datenbank nicht gefunden");
    EXPECT_TRUE(t.app.db.dirty);
  });
  t.esc();
  t.run();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.dir), std::filesystem::directory_iterator()), 0);
}

TEST_F(SaveLoad, ProtectedSaveIsReadOnlyAndTheSameNameSavesAgainWithoutAQuestion) {
  fill(t.app.db, {"Name", "Ort"}, exampleRecords, "xyz");
  save("ADRESSEN");
  t.then([&] {
    EXPECT_TRUE(onMainMenu());
    EXPECT_TRUE(readOnly("ADRESSEN.kvt"));
    EXPECT_EQ(t.readFile("ADRESSEN.kvt"), databaseFile(t.app.db));
    setRecordText(t.app.db, 1, 0, "Berlin");
    t.app.db.dirty = true;
  });
  // The dialog offers ADRESSEN; the read-only file is unlocked without asking.
  t.key('8').enter().then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run();
  EXPECT_NE(t.readFile("ADRESSEN.kvt").find(std::string("\r\n?boifk\r\n")), std::string::npos);  // Berlin - 3
  EXPECT_TRUE(readOnly("ADRESSEN.kvt"));
  EXPECT_FALSE(t.app.db.dirty);
}

TEST_F(SaveLoad, SavingOverAnotherProtectedFileAsksForItsPassword) {
  const std::string other = fileOf({{"Fremd", "Daten"}}, "geheim");
  t.writeFile("ANDERE.kvt", other);
  ASSERT_EQ(setReadOnly(t.app.disk, "ANDERE.kvt", true), ErrorCode::none);
  fill(t.app.db, {"Name", "Ort"}, exampleRecords, "xyz");

  save("ANDERE");
  t.then([&] { EXPECT_TRUE(passwordAsked()); }).type("falsch").enter().then([&] {
    EXPECT_EQ(message(), "Fehlerursache: Datei geschützt");
    EXPECT_EQ(messageColumn(), 26u);
    EXPECT_EQ(t.readFile("ANDERE.kvt"), other);
    EXPECT_TRUE(t.app.db.dirty);
  });
  // Wiederholen tries the write again, which asks again.
  t.key('2').then([&] { EXPECT_TRUE(passwordAsked()); }).type("geheim").enter().then([&] {
    EXPECT_TRUE(onMainMenu());
  });
  t.run();
  EXPECT_EQ(t.readFile("ANDERE.kvt"), databaseFile(t.app.db));
  EXPECT_TRUE(readOnly("ANDERE.kvt"));
  EXPECT_EQ(t.app.db.savedPath, "ANDERE.kvt");
}

TEST_F(SaveLoad, EscInTheUnlockPromptKeepsTheProtectedFile) {
  const std::string other = fileOf({{"Fremd", "Daten"}}, "geheim");
  t.writeFile("ANDERE.kvt", other);
  ASSERT_EQ(setReadOnly(t.app.disk, "ANDERE.kvt", true), ErrorCode::none);
  fill(t.app.db, {"Name", "Ort"}, exampleRecords);
  save("ANDERE");
  t.then([&] { EXPECT_TRUE(passwordAsked()); }).esc().then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run();
  EXPECT_EQ(t.readFile("ANDERE.kvt"), other);
  EXPECT_TRUE(readOnly("ANDERE.kvt"));
  // The change mark and savedPath are touched only after a write that succeeded, so leaving the
  // prompt keeps both, although filePath already names the other file.
  EXPECT_TRUE(t.app.db.dirty);
  EXPECT_EQ(t.app.db.savedPath, "");
}

TEST_F(SaveLoad, RemovedPasswordSavesAnEmptyFirstLineAndLeavesTheFileWritable) {
  fill(t.app.db, {"Name", "Ort"}, exampleRecords, "xyz");
  save("ADRESSEN");
  t.then([&] {
    ASSERT_TRUE(readOnly("ADRESSEN.kvt"));
    // As the password change does when the password is removed.
    t.app.db.password.clear();
    t.app.db.dirty = true;
  });
  // The file on disk still carries the old password, so overwriting it asks for that one.
  t.key('8').enter().then([&] { EXPECT_TRUE(passwordAsked()); }).type("xyz").enter();
  t.run();
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), exampleFile);
  EXPECT_FALSE(readOnly("ADRESSEN.kvt"));
}

TEST_F(SaveLoad, FullDiskKeepsTheEarlierFileAndWiederholenWritesItWhole) {
  const std::string earlier = fileOf(exampleRecords, "");
  t.writeFile("ADRESSEN.kvt", earlier);
  Records many;
  for (int r = 0; r < 2000; ++r) many.push_back({"Name " + std::to_string(10000 + r), std::string(40, 'x')});
  fill(t.app.db, {"Name", "Ort"}, many);

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  auto limit = [&](rlim_t bytes) {
    rlimit l = before;
    l.rlim_cur = std::min(bytes, before.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0);
  };
  limit(16 * 1024);
  save("ADRESSEN");
  t.then([&] {
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(message(), "Fehlerursache: Datenträger ist voll");
    EXPECT_EQ(messageColumn(), 23u);
    EXPECT_EQ(t.readFile("ADRESSEN.kvt"), earlier);
    EXPECT_TRUE(t.app.db.dirty);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.dir), std::filesystem::directory_iterator()), 1);
  });
  t.key('2').then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), databaseFile(t.app.db));
  EXPECT_FALSE(t.app.db.dirty);
}

TEST_F(SaveLoad, TextThatCannotBeStoredIsRefusedAndTheFileKept) {
  t.writeFile("ADRESSEN.kvt", exampleFile);
  // Codes 16 and 13 under a three-character password would be stored as 13, 10.
  fill(t.app.db, {"Name", "Ort"}, {{"Fremd", std::string("a\x10\x0D" "b")}}, "xyz");
  save("ADRESSEN");
  t.then([&] {
    EXPECT_EQ(message(), "Fehlerursache: Text nicht speicherbar");
    EXPECT_TRUE(t.app.db.dirty);
  });
  t.esc();
  t.run();
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), exampleFile);
  EXPECT_TRUE(onMainMenu());
}

TEST_F(SaveLoad, LoadReplacesAChangedDatabase) {
  t.writeFile("ADRESSEN.kvt", exampleFile);
  fillSentinel();
  t.key('6').then([&] { EXPECT_EQ(t.text(1, 33, 15), "Datenbank laden"); });
  t.type("ADRESSEN").enter().then([&] {
    EXPECT_TRUE(onMainMenu());
    EXPECT_EQ(t.trimmed(9), "");  // no notice of unsaved changes
  });
  t.run();
  EXPECT_EQ(recordsOf(t.app.db), exampleRecords);
  EXPECT_EQ(t.app.db.lineNames, (std::vector<std::string>{"Name", "Ort"}));
  EXPECT_EQ(t.app.db.password, "");
  EXPECT_EQ(t.app.db.savedPath, "ADRESSEN.kvt");
  EXPECT_FALSE(t.app.db.dirty);
  EXPECT_TRUE(storeInvariantsHold(t.app.db));
}

// Save, then load in a new run: every text back byte for byte, the blank stored as 13.
TEST_F(SaveLoad, RoundTripThroughTheFileWithTheLongestPassword) {
  const std::string password = "Neunzehn Zeichen!!!";
  // 19 characters fill the entry field; a longer password could not be typed in again.
  ASSERT_EQ(password.size(), 19u);
  // Texts at the edges of the shift by 19: blanks at both ends become 13, "-+," becomes 26, 24,
  // 25, and '!' becomes 14. Empty text, a comma and quotes must come back as well.
  const Records records = {{" Leer zeichen ", cp437("Größe: 5, \"ß\"")}, {"-+,", ""}, {"~", "!"}};
  fill(t.app.db, {"Name", "Wert"}, records, password);
  save("LANG");
  t.run();
  const std::string stored = t.readFile("LANG.kvt");
  // Guards the fixed positions read below, the last of which is byte 20.
  ASSERT_GT(stored.size(), 21u);
  // The password line is shifted by its own length too: 32 - 19 = 13. A 13 alone is thus part of
  // the line, and only 13 followed by 10 ends it.
  EXPECT_EQ(stored[8], '\r');  // the blank of the password
  EXPECT_EQ(stored.substr(16, 5), "\x0E\x0E\x0E\r\n");

  // Emptied first, so that whatever is found after the next run came from the file.
  t.app.db = Database{};
  t.type(password).enter().then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run("LANG");
  EXPECT_EQ(recordsOf(t.app.db), records);
  EXPECT_EQ(t.app.db.lineNames, (std::vector<std::string>{"Name", "Wert"}));
  EXPECT_EQ(t.app.db.password, password);
}

TEST_F(SaveLoad, CommandLineLoadAsksThePassword) {
  t.writeFile("ADRESSEN.kvt", fileOf(exampleRecords, "xyz"));
  ASSERT_EQ(setReadOnly(t.app.disk, "ADRESSEN.kvt", true), ErrorCode::none);
  t.then([&] {
    // No title here: it is written by the load from the menu, before its file dialog, and a load
    // by name passes over both.
    EXPECT_EQ(t.trimmed(1), "");
    EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
    EXPECT_TRUE(passwordAsked());
  });
  t.type("xyz").enter().then([&] {
    EXPECT_TRUE(onMainMenu());
    EXPECT_EQ(t.text(8, 31, 20), "Datenbank geschützt!");
    EXPECT_NE(t.trimmed(10).find("Anzahl der Datensätze: 2"), std::string::npos);
  });
  t.run("ADRESSEN");
  EXPECT_EQ(recordsOf(t.app.db), exampleRecords);
  EXPECT_EQ(t.app.db.filePath, "ADRESSEN.kvt");
}

TEST_F(SaveLoad, CommandLineLoadWithAWrongPassword) {
  t.writeFile("ADRESSEN.kvt", fileOf(exampleRecords, "xyz"));
  fillSentinel();
  const std::string before = contents(t.app.db);
  t.type("abc").enter().then([&] {
    EXPECT_EQ(t.trimmed(1), "");
    EXPECT_EQ(message(), "Fehlerursache: Datei geschützt");
    EXPECT_EQ(t.text(25, 24, 33), "Neue Eingabe <1>  Wiederholen <2>");
  });
  // Wiederholen shows the refusal again; Neue Eingabe starts the load from the menu.
  t.key('2').then([&] { EXPECT_EQ(message(), "Fehlerursache: Datei geschützt"); });
  // The dialog offers ADRESSEN because filePath is set before the file is opened, and so outlives
  // the failed load.
  t.key('1').then([&] {
    EXPECT_EQ(t.text(1, 33, 15), "Datenbank laden");
    EXPECT_EQ(t.text(15, 23, 19), "Dateiname: ADRESSEN");
  });
  t.run("ADRESSEN");
  EXPECT_EQ(contents(t.app.db), before);
}

// A protected file edited on Unix: read as the file it was, its password asked as ever, and
// saved again with CR LF.
TEST_F(SaveLoad, AFileWithUnixLineEndsLoadsAndSavesAsItsOwn) {
  std::string unix = fileOf(exampleRecords, "xyz");
  // Takes the CR out of each pair; the search goes on from the LF that moved into its place, so no
  // pair is skipped.
  for (std::size_t at = unix.find("\r\n"); at != std::string::npos; at = unix.find("\r\n", at)) unix.erase(at, 1);
  t.writeFile("UNIX.kvt", unix);
  t.then([&] { EXPECT_TRUE(passwordAsked()); });
  t.type("xyz").enter().then([&] {
    EXPECT_TRUE(onMainMenu());
    EXPECT_EQ(recordsOf(t.app.db), exampleRecords);
    // The line ends in memory differ from those on disk, yet this does not count as a change.
    EXPECT_FALSE(t.app.db.dirty);
  });
  t.key('8').enter();
  t.run("UNIX");
  EXPECT_EQ(t.readFile("UNIX.kvt"), fileOf(exampleRecords, "xyz"));
}

// By now the decoding may have begun beside the prompt, but it works on a database of its own,
// which is dropped here.
TEST_F(SaveLoad, EscInThePasswordPromptLoadsNothing) {
  t.writeFile("ADRESSEN.kvt", fileOf(exampleRecords, "xyz"));
  fillSentinel();
  const std::string before = contents(t.app.db);
  t.type("xy").esc().then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run("ADRESSEN");
  EXPECT_EQ(contents(t.app.db), before);
}

TEST_F(SaveLoad, LoadErrorsLeaveTheDatabaseAsItWas) {
  std::filesystem::create_directory(t.dir / "ORDNER.kvt");
  std::string longHead = "\r\n" + std::string(1 << 20, '1') + ",1\r\nA\r\nB\r\n";
  t.writeFile("LANGKOPF.kvt", longHead);
  // Files from elsewhere that cannot be read are damaged, never protected by a password
  // that no one knows: CR line ends, a byte-order mark, a password line and no more.
  t.writeFile("NURCR.kvt", "ab\r0,1\rA\rB\rx\ry\r");
  t.writeFile("BOM.kvt", "\xEF\xBB\xBF\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n");
  t.writeFile("TEXT.kvt", "Liebe Anna,\r\n");
  t.writeFile("LUECKE.kvt", "ab\r\n1,1\r\nA\r\nB\r\nx\r\ny\r\n");
  t.writeFile("KURZ.kvt", exampleFile.substr(0, 30));
  t.writeFile("LEER.kvt", "");
  // Found before the password is asked: a password no one can type, a text the shift cannot
  // bring back.
  t.writeFile("LANGPW.kvt", std::string(20, 'p') + "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n");
  t.writeFile("VERSCHOBEN.kvt", "ab\r\n0,1\r\nA\r\nB\r\nx\r\ny\xFE\r\n");
  std::string many = "\r\n100,1\r\nA\r\nB\r\n";
  for (int r = 0; r <= 100; ++r) many += "n" + std::to_string(1000 + r) + "\r\n\r\n";
  t.writeFile("VIELE.kvt", many);
  struct Case {
    const char* tail;
    const char* message;
    std::size_t column;
  };
  const Case cases[] = {
      {"FEHLT", "Fehlerursache: Datenbank nicht gefunden", 21},
      {"NIRGENDS\\ADRESSEN", "Fehlerursache: Datenbank nicht gefunden", 21},
      {"ADR*", "Fehlerursache: Datenbank nicht gefunden", 21},
      {"ORDNER", "Fehlerursache: Datenbank nicht gefunden", 21},
      {"LANGKOPF", "Fehlerursache: Datenbank beschädigt", 23},
      {"NURCR", "Fehlerursache: Datenbank beschädigt", 23},
      {"BOM", "Fehlerursache: Datenbank beschädigt", 23},
      {"TEXT", "Fehlerursache: Datenbank beschädigt", 23},
      {"LUECKE", "Fehlerursache: Datenbank beschädigt", 23},
      {"KURZ", "Fehlerursache: Datenbank beschädigt", 23},
      {"LEER", "Fehlerursache: Datenbank beschädigt", 23},
      {"LANGPW", "Fehlerursache: Datenbank beschädigt", 23},
      {"VERSCHOBEN", "Fehlerursache: Zeichen passt nicht zum Passwort", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    fillSentinel();
    const std::string before = contents(t.app.db);
    t.then([&] {
      EXPECT_EQ(t.trimmed(1), "");
      EXPECT_EQ(message(), c.message);
      EXPECT_EQ(messageColumn(), c.column);
    });
    t.esc().then([&] { EXPECT_TRUE(onMainMenu()); });
    t.run(c.tail);
    EXPECT_EQ(contents(t.app.db), before);
    EXPECT_EQ(t.app.db.filePath, std::string(c.tail) + ".kvt");
  }
  // Too many records for the memory: 10 000 000 bytes hold them, 3 200 do not.
  TestProgram small(3200);
  fill(small.app.db, {"A", "B"}, {{"vorher", ""}});
  small.writeFile("VIELE.kvt", many);
  small.then([&] { EXPECT_EQ(utf8FromCp437(screenRow(small.app.console.screen, 13)).find("Zu wenig Speicher") != std::string::npos, true); });
  small.run("VIELE");
  EXPECT_EQ(recordsOf(small.app.db), (Records{{"vorher", ""}}));
}

// A protected file is decoded while its password is typed, but what that found is said only
// after the password is right: a wrong one is refused as ever, and the right one then meets the
// lack of memory, which Wiederholen tries again.
TEST(ProtectedLoad, ALackOfMemoryIsToldAfterTheRightPasswordOnly) {
  Records records;
  for (int r = 0; r <= 100; ++r) records.push_back({"n" + std::to_string(1000 + r), ""});
  const std::string many = fileOf(records, "xyz");
  // Searches the whole row, since the two messages differ in length and so start at different
  // columns.
  auto row13 = [](const TestProgram& p) { return utf8FromCp437(screenRow(p.app.console.screen, 13)); };
  for (const char* typed : {"abc", "xyz"}) {
    SCOPED_TRACE(typed);
    TestProgram small(3200);
    fill(small.app.db, {"A", "B"}, {{"vorher", ""}});
    small.writeFile("VIELE.kvt", many);
    small.then([&] { EXPECT_EQ(small.text(13, 26, 10), "Passwort: "); });
    const bool right = std::string(typed) == "xyz";
    small.type(typed).enter().then([&] {
      EXPECT_NE(row13(small).find(right ? "Zu wenig Speicher" : "Datei geschützt"), std::string::npos) << row13(small);
    });
    // The first verdict comes from the decoding done beside the prompt; the repeat makes the
    // allocation itself and must fail the same way. With the wrong password the repeat just
    // compares the same entry again.
    small.key('2').then([&] {
      EXPECT_NE(row13(small).find(right ? "Zu wenig Speicher" : "Datei geschützt"), std::string::npos) << row13(small);
    });
    small.esc();
    small.run("VIELE");
    EXPECT_EQ(recordsOf(small.app.db), (Records{{"vorher", ""}}));
  }
  // With the memory for it, the same file loads.
  TestProgram roomy;
  roomy.writeFile("VIELE.kvt", many);
  roomy.type("xyz").enter();
  roomy.run("VIELE");
  // Counted from 0, so 100 means 101 records.
  EXPECT_EQ(roomy.app.db.lastRecord, 100);
  EXPECT_EQ(recordText(roomy.app.db, 0, 0), "n1000");
}

TEST_F(SaveLoad, AMegabyteLineLoads) {
  const std::string big(1 << 20, 'm');
  t.writeFile("GROSS.kvt", fileOf({{"a", big}, {"b", "x"}}, ""));
  t.then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run("GROSS");
  EXPECT_EQ(recordText(t.app.db, 1, 0), big);
  // The text after the long one shows that reading went on at the right place.
  EXPECT_EQ(recordText(t.app.db, 1, 1), "x");
}

// Every truncation and many changed bytes of a valid file, loaded over a database in memory:
// the load succeeds with a sound store, or shows a cause and keeps the database as it was.
TEST_F(SaveLoad, DamagedFilesNeverCostTheDatabaseInMemory) {
  const std::string password = "xyz";
  const std::string files[] = {exampleFile, fileOf({{"", "leer"}, {"Meier", "Bonn"}, {"Weber", "Ulm"}}, password)};
  auto load = [&](const std::string& bytes) {
    t.writeFile("X.kvt", bytes);
    fillSentinel();
    const std::string before = contents(t.app.db);
    bool failed = false;
    t.then([&] {
      if (passwordAsked()) {
        for (char c : std::string("\r") + "zyx") t.script.emplace_front(Key::character(static_cast<std::uint8_t>(c)));
      }
    });
    t.then([&] {
      if (t.trimmed(13).find("Fehlerursache:") != std::string::npos) {
        failed = true;
        t.script.emplace_front(Key::character(keys::escape));
      } else {
        EXPECT_TRUE(onMainMenu());
      }
    });
    t.run("X");
    ASSERT_TRUE(onMainMenu());
    if (failed) {
      EXPECT_EQ(contents(t.app.db), before);
    } else {
      EXPECT_TRUE(storeInvariantsHold(t.app.db));
      EXPECT_FALSE(t.app.db.dirty);
      EXPECT_EQ(t.app.db.savedPath, "X.kvt");
    }
  };
  for (const std::string& file : files) {
    for (std::size_t n = 0; n <= file.size(); ++n) {
      SCOPED_TRACE("length " + std::to_string(n));
      load(file.substr(0, n));
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
      for (int bit : {0, 1, 3, 5, 7}) {
        SCOPED_TRACE("byte " + std::to_string(i) + " bit " + std::to_string(bit));
        std::string flipped = file;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
        load(flipped);
      }
    }
  }
}

}  // namespace

namespace {

}  // namespace

// Saving a protected database over its own file lifts the file's protection on the way: the
// backup of the earlier file is read-only all the same, with its password and shift.
TEST_F(SaveLoad, TheBackupOfAProtectedDatabaseIsAsProtectedAsItsFile) {
  const std::string earlier = fileOf(exampleRecords, "xyz");
  t.writeFile("ADRESSEN.kvt", earlier);
  ::chmod(t.file("ADRESSEN.kvt").c_str(), 0640);
  ASSERT_EQ(setReadOnly(t.app.disk, "ADRESSEN.kvt", true), ErrorCode::none);
  t.key('6').type("ADRESSEN").enter().type("xyz").enter().then([&] {
    setRecordText(t.app.db, 1, 0, "Berlin");
    t.app.db.dirty = true;
  });
  t.key('8').enter().then([&] { EXPECT_TRUE(onMainMenu()); });
  t.run();
  EXPECT_EQ(t.readFile("ADRESSEN.kvt~"), earlier);
  EXPECT_EQ(modeOf(t.file("ADRESSEN.kvt~")), 0440u);
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), databaseFile(t.app.db));
  EXPECT_EQ(modeOf(t.file("ADRESSEN.kvt")), 0440u);
}

// A run that only reads (karvento -r) loads a file that another run holds, takes no lock of
// its own, leaves the other run's journal alone and says once that it only reads.
TEST_F(SaveLoad, ARunThatOnlyReadsLoadsAFileAnotherRunHolds) {
  t.writeFile("ADRESSEN.kvt", exampleFile);
  const std::string journal = "ein Journal eines anderen Laufs";
  t.writeFile(".ADRESSEN.kvt-journal", journal);
  FileLock writer;  // the run that edits it
  ASSERT_EQ(lockPath(t.file("ADRESSEN.kvt"), writer), ErrorCode::none);
  t.app.disk.settings.readOnly = true;
  const std::string notice = "Datenbank nur zum Lesen geöffnet: Ändern und Speichern gesperrt";
  t.then([&] {
    EXPECT_TRUE(onMainMenu());
    EXPECT_EQ(t.trimmed(7), "");  // nothing loaded yet
  });
  t.key('6').type("ADRESSEN").enter().then([&] {
    EXPECT_TRUE(onMainMenu());
    EXPECT_EQ(t.text(7, 8, 65), " " + notice + " ");  // 63 characters, centred
    for (int col = 9; col < 9 + 63; ++col) EXPECT_EQ(t.cell(7, col).fg, 7);
    EXPECT_NE(t.trimmed(10).find("Anzahl der Datensätze: 2"), std::string::npos);
    // Another run may take the file: this one holds nothing.
    releaseLock(writer);
    FileLock other;
    EXPECT_EQ(lockPath(t.file("ADRESSEN.kvt"), other), ErrorCode::none);
  });
  t.key('0').esc().then([&] { EXPECT_EQ(t.trimmed(7), ""); });  // said once
  t.run();
  EXPECT_EQ(recordsOf(t.app.db), exampleRecords);
  EXPECT_EQ(t.readFile(".ADRESSEN.kvt-journal"), journal);
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), exampleFile);
}

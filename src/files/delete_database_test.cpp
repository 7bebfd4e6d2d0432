#include "files/delete_database.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

// A database file with a password: its first line is the password shifted by minus its length,
// and the file is read-only as a save leaves it.
void writeProtected(const TestProgram& t, const std::string& name, const std::string& password) {
  std::string stored = password;
  for (char& c : stored) c = static_cast<char>(static_cast<unsigned char>(c) - password.size());
  t.writeFile(name, stored + "\r\n0 1\r\nName\r\nText\r\n");
  using std::filesystem::perms;
  std::filesystem::permissions(t.file(name), perms::owner_read | perms::group_read | perms::others_read);
}

bool exists(const TestProgram& t, const std::string& name) { return std::filesystem::exists(t.file(name)); }

std::vector<std::string> filesLeft(const TestProgram& t) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(t.dir)) {
    std::string name = entry.path().filename().string();
    if (name != "printer.prn") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

enum class Ended { done, mainMenu, restart };

// Runs the deletion step on a name as the dialog of choice 7 hands it over, with the keys of
// the script for the recovery screens it shows.
Ended removeWithKeys(TestProgram& t, const std::string& filePath) {
  initShell(t.app);
  t.app.shell.menuChoice = 7;
  t.app.shell.escapeLevel = 1;
  t.app.db.filePath = filePath;
  Ended ended = Ended::done;
  try {
    removeDatabaseFile(t.app);
    EXPECT_EQ(t.app.recovery.unlockName, "");
  } catch (const LeaveOperation& leave) {
    t.app.recovery.unlockName.clear();  // as the main loop does
    ended = leave.restart ? Ended::restart : Ended::mainMenu;
  }
  EXPECT_TRUE(t.script.empty()) << "keys or checks left unused";
  return ended;
}

void expectPasswordPrompt(const TestProgram& t, const std::string& forFile = "") {
  EXPECT_EQ(t.trimmed(13), std::string(25, ' ') + "Passwort: ···················");
  if (forFile.empty()) {
    EXPECT_EQ(t.trimmed(11), "");
  } else {
    EXPECT_EQ(t.trimmed(11), std::string(25, ' ') + "Datei:    " + forFile);
  }
}

void expectMessage(const TestProgram& t, const std::string& line, int column) {
  EXPECT_EQ(t.trimmed(13), std::string(static_cast<std::size_t>(column - 1), ' ') + line);
  EXPECT_EQ(t.text(25, 24, 33), "Neue Eingabe <1>  Wiederholen <2>");
}

}  // namespace

TEST(DeleteDatabase, PlainNameDeletesThatFileOnly) {
  TestProgram t;
  for (const char* name : {"KUNDEN.kvt", "KUNDEN2.kvt", "KUNDEN.txt"}) t.writeFile(name, "x");
  EXPECT_EQ(removeWithKeys(t, "KUNDEN.kvt"), Ended::done);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"KUNDEN.txt", "KUNDEN2.kvt"}));
  EXPECT_EQ(t.app.console.beeps, 0);
}

TEST(DeleteDatabase, MaskDeletesEveryMatchingDatabaseFile) {
  TestProgram t;
  for (const char* name : {"Anna.kvt", "axel.kvt", "Bert.kvt", "Adam.txt"}) t.writeFile(name, "x");
  std::filesystem::create_directory(t.file("Archiv.kvt"));
  EXPECT_EQ(removeWithKeys(t, "A*.kvt"), Ended::done);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"Adam.txt", "Archiv.kvt", "Bert.kvt"}));
}

TEST(DeleteDatabase, MaskNeverReachesBeyondItsMatches) {
  TestProgram t;
  // "A*.kvt" is one file's own name; named alone it would act as a mask reaching Abc.kvt.
  for (const char* name : {"A*.kvt", "Ab.kvt", "Abc.kvt"}) t.writeFile(name, "x");
  EXPECT_EQ(removeWithKeys(t, "A?.kvt"), Ended::done);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"A*.kvt", "Abc.kvt"}));
}

TEST(DeleteDatabase, NothingMatchedIsNotFound) {
  for (const char* name : {"Fehlt.kvt", "Q*.kvt", "D?.kvt"}) {
    SCOPED_TRACE(name);
    TestProgram t;
    t.writeFile("Bert.kvt", "x");
    t.then([&] {
      expectMessage(t, "Fehlerursache: Datenbank nicht gefunden", 21);
      EXPECT_EQ(t.app.console.beeps, 1);
    });
    t.esc();
    EXPECT_EQ(removeWithKeys(t, name), Ended::mainMenu);
    EXPECT_TRUE(exists(t, "Bert.kvt"));
  }
}

TEST(DeleteDatabase, ProtectedFileOfThisRunGoesWithoutQuestion) {
  TestProgram t;
  writeProtected(t, "Geheim.kvt", "abc");
  t.app.db.savedPath = "Geheim.kvt";
  t.app.db.unlockPassword = "abc";
  // No keys at all: a question would run out of them.
  EXPECT_EQ(removeWithKeys(t, "Geheim.kvt"), Ended::done);
  EXPECT_FALSE(exists(t, "Geheim.kvt"));
  EXPECT_EQ(t.app.console.beeps, 0);
}

TEST(DeleteDatabase, ProtectedFileOfElsewhereAsksForItsPassword) {
  struct Case {
    const char* what;
    const char* savedPath;       // the file this run loaded or saved last
    const char* unlockPassword;  // the password given for it
    const char* typed;
    bool deleted;
  };
  // The file's password is "abc".
  const Case cases[] = {
      {"nothing known", "", "", "abc", true},
      {"its password known for another file", "Anders.kvt", "abc", "abc", true},
      {"this file with another password known", "Geheim.kvt", "xyz", "abc", true},
      {"wrong password", "", "", "abd", false},
      {"empty entry", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestProgram t;
    writeProtected(t, "Geheim.kvt", "abc");
    t.app.db.savedPath = c.savedPath;
    t.app.db.unlockPassword = c.unlockPassword;
    t.then([&] { expectPasswordPrompt(t); }).type(c.typed).enter();
    if (!c.deleted) {
      t.then([&] {
        expectMessage(t, "Fehlerursache: Datei geschützt", 26);
        EXPECT_TRUE(isReadOnly(t.app.disk, "Geheim.kvt"));
      });
      // Wiederholen asks again; ESC there leaves the file as it was.
      t.key('2').then([&] { expectPasswordPrompt(t); }).esc();
    }
    EXPECT_EQ(removeWithKeys(t, "Geheim.kvt"), c.deleted ? Ended::done : Ended::mainMenu);
    EXPECT_EQ(exists(t, "Geheim.kvt"), !c.deleted);
    if (!c.deleted) {
      EXPECT_TRUE(isReadOnly(t.app.disk, "Geheim.kvt"));
    }
  }
}

TEST(DeleteDatabase, WrongPasswordThenRightOneOnRepeat) {
  TestProgram t;
  writeProtected(t, "Geheim.kvt", "abc");
  t.type("falsch").enter().key('2').then([&] { expectPasswordPrompt(t); }).type("abc").enter();
  EXPECT_EQ(removeWithKeys(t, "Geheim.kvt"), Ended::done);
  EXPECT_FALSE(exists(t, "Geheim.kvt"));
}

// A1 is deleted before the protected A2 is reached; A3 comes after it; B is never matched.
class MaskReachingProtectedFile : public ::testing::Test {
 protected:
  TestProgram t;
  void SetUp() override {
    for (const char* name : {"A1.kvt", "A3.kvt", "B.kvt"}) t.writeFile(name, "x");
    writeProtected(t, "A2.kvt", "pw");
  }
  TestProgram& atPrompt() {
    return t.then([&] {
      EXPECT_FALSE(exists(t, "A1.kvt"));
      expectPasswordPrompt(t, "A2.kvt");
    });
  }
};

TEST_F(MaskReachingProtectedFile, RightPasswordDeletesItAndGoesOn) {
  atPrompt().type("pw").enter();
  EXPECT_EQ(removeWithKeys(t, "A*.kvt"), Ended::done);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"B.kvt"}));
}

TEST_F(MaskReachingProtectedFile, KnownPasswordOfThisRunAsksNothing) {
  t.app.db.savedPath = "A2.kvt";
  t.app.db.unlockPassword = "pw";
  EXPECT_EQ(removeWithKeys(t, "A*.kvt"), Ended::done);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"B.kvt"}));
}

TEST_F(MaskReachingProtectedFile, EscapeKeepsItAndEveryLaterMatch) {
  atPrompt().esc();
  EXPECT_EQ(removeWithKeys(t, "A*.kvt"), Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"A2.kvt", "A3.kvt", "B.kvt"}));
  EXPECT_TRUE(isReadOnly(t.app.disk, "A2.kvt"));
}

TEST_F(MaskReachingProtectedFile, WrongPasswordKeepsItAndEveryLaterMatch) {
  atPrompt().type("px").enter().then([&] { expectMessage(t, "Fehlerursache: Datei geschützt", 26); });
  // Neue Eingabe starts the deletion afresh with its dialog; nothing more goes.
  t.key('1');
  EXPECT_EQ(removeWithKeys(t, "A*.kvt"), Ended::restart);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"A2.kvt", "A3.kvt", "B.kvt"}));
  EXPECT_TRUE(isReadOnly(t.app.disk, "A2.kvt"));
}

TEST_F(MaskReachingProtectedFile, WiederholenAsksForTheSameFileAgain) {
  atPrompt().type("px").enter().key('2');
  atPrompt().type("pw").enter();
  EXPECT_EQ(removeWithKeys(t, "A*.kvt"), Ended::done);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"B.kvt"}));
}

TEST(DeleteDatabase, MenuChoiceSevenShowsItsTitle) {
  TestProgram t;
  t.key('7').then([&] { EXPECT_EQ(t.trimmed(1), std::string(31, ' ') + "Datenbank löschen"); });
  t.run();
}

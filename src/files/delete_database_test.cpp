#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_fixture.h"

#include "platform/read_only.h"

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
  std::vector<std::string> names = namesIn(t.dir);
  std::erase(names, "printer.prn");
  return names;
}

// Deleting a database with the name typed at its dialog.
TestProgram& deleting(TestProgram& t, const std::string& name) { return t.key('7').type(name).enter(); }

enum class Ended { mainMenu, newInput };

// Runs the script; it has to end at the main menu, or at the deletion's dialog shown afresh
// ("Neue Eingabe"), with every key and check used.
void runTo(TestProgram& t, Ended where) {
  t.then([&t, where] {
    if (where == Ended::mainMenu) {
      EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
    } else {
      EXPECT_EQ(t.trimmed(1), std::string(31, ' ') + "Datenbank löschen");
      EXPECT_EQ(t.text(15, 23, 11), "Dateiname: ");
    }
  });
  t.run();
  EXPECT_TRUE(t.script.empty()) << "keys or checks left unused";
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
  t.key('7').then([&] {
    EXPECT_EQ(t.trimmed(1), std::string(31, ' ') + "Datenbank löschen");
    EXPECT_EQ(t.text(15, 23, 12), "Dateiname: ·");  // offered empty
  });
  t.type("KUNDEN").enter();
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"KUNDEN.txt", "KUNDEN2.kvt"}));
  EXPECT_EQ(t.app.db.filePath, "KUNDEN.kvt");
  EXPECT_EQ(t.app.console.beeps, 0);
}

TEST(DeleteDatabase, MaskDeletesEveryMatchingDatabaseFile) {
  TestProgram t;
  for (const char* name : {"Anna.kvt", "axel.kvt", "Bert.kvt", "Adam.txt"}) t.writeFile(name, "x");
  std::filesystem::create_directory(t.file("Archiv.kvt"));
  deleting(t, "A*");
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"Adam.txt", "Archiv.kvt", "Bert.kvt"}));
  EXPECT_EQ(t.app.console.beeps, 0);
}

TEST(DeleteDatabase, MaskNeverReachesBeyondItsMatches) {
  TestProgram t;
  // "A*.kvt" is one file's own name; named alone it would act as a mask reaching Abc.kvt.
  for (const char* name : {"A*.kvt", "Ab.kvt", "Abc.kvt"}) t.writeFile(name, "x");
  deleting(t, "A?");
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"A*.kvt", "Abc.kvt"}));
}

// An empty name and a mask reach only what the listing shows: never the hidden ".kvt", never a
// host name that code page 437 cannot hold.
TEST(DeleteDatabase, NothingMatchedIsNotFound) {
  for (const char* name : {"Fehlt", "Q*", "D?", "", "?uro"}) {
    SCOPED_TRACE(name);
    TestProgram t;
    t.writeFile("Bert.kvt", "x");
    t.writeFile(".kvt", "x");
    t.writeFile("\xe2\x82\xacuro.kvt", "x");
    deleting(t, name).then([&] {
      expectMessage(t, "Fehlerursache: Datenbank nicht gefunden", 21);
      EXPECT_EQ(t.app.console.beeps, 1);
    });
    t.esc();
    runTo(t, Ended::mainMenu);
    EXPECT_TRUE(exists(t, "Bert.kvt"));
    EXPECT_TRUE(exists(t, ".kvt"));
    EXPECT_TRUE(exists(t, "\xe2\x82\xacuro.kvt"));
  }
}

TEST(DeleteDatabase, MaskAllLeavesHiddenAndForeignFiles) {
  TestProgram t;
  for (const char* name : {"Anna.kvt", ".kvt", ".alt.kvt", "\xe2\x82\xacuro.kvt"}) t.writeFile(name, "x");
  deleting(t, "*");
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{".alt.kvt", ".kvt", "\xe2\x82\xacuro.kvt"}));
}

TEST(DeleteDatabase, ProtectedFileOfThisRunGoesWithoutQuestion) {
  TestProgram t;
  writeProtected(t, "Geheim.kvt", "abc");
  // As a load of Geheim with its password leaves them.
  t.app.db.filePath = t.app.db.savedPath = "Geheim.kvt";
  t.app.db.password = "abc";
  deleting(t, "Geheim");
  runTo(t, Ended::mainMenu);
  EXPECT_FALSE(exists(t, "Geheim.kvt"));
  EXPECT_EQ(t.app.console.beeps, 0);
}

TEST(DeleteDatabase, ProtectedFileOfElsewhereAsksForItsPassword) {
  struct Case {
    const char* what;
    const char* savedPath;       // the file this run loaded or saved last
    const char* password;        // the password given for it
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
    t.app.db.password = c.password;
    deleting(t, "Geheim").then([&] { expectPasswordPrompt(t); }).type(c.typed).enter();
    if (!c.deleted) {
      t.then([&] {
        expectMessage(t, "Fehlerursache: Datei geschützt", 26);
        EXPECT_TRUE(isReadOnly(t.app.disk, "Geheim.kvt"));
      });
      // Wiederholen asks again; ESC there leaves the file as it was.
      t.key('2').then([&] { expectPasswordPrompt(t); }).esc();
    }
    runTo(t, Ended::mainMenu);
    EXPECT_EQ(exists(t, "Geheim.kvt"), !c.deleted);
    if (!c.deleted) {
      EXPECT_TRUE(isReadOnly(t.app.disk, "Geheim.kvt"));
    }
  }
}

TEST(DeleteDatabase, WrongPasswordThenRightOneOnRepeat) {
  TestProgram t;
  writeProtected(t, "Geheim.kvt", "abc");
  deleting(t, "Geheim").type("falsch").enter().key('2');
  t.then([&] { expectPasswordPrompt(t); }).type("abc").enter();
  runTo(t, Ended::mainMenu);
  EXPECT_FALSE(exists(t, "Geheim.kvt"));
}

// A1 is deleted before the protected A2 is reached; A3 comes after it; B is never matched.
class MaskReachingProtectedFile : public ::testing::Test {
 protected:
  TestProgram t;
  void SetUp() override {
    for (const char* name : {"A1.kvt", "A3.kvt", "B.kvt"}) t.writeFile(name, "x");
    writeProtected(t, "A2.kvt", "pw");
    deleting(t, "A*");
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
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"B.kvt"}));
}

TEST_F(MaskReachingProtectedFile, KnownPasswordOfThisRunAsksNothing) {
  t.app.db.savedPath = "A2.kvt";
  t.app.db.password = "pw";
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"B.kvt"}));
}

TEST_F(MaskReachingProtectedFile, EscapeKeepsItAndEveryLaterMatch) {
  atPrompt().esc();
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"A2.kvt", "A3.kvt", "B.kvt"}));
  EXPECT_TRUE(isReadOnly(t.app.disk, "A2.kvt"));
}

TEST_F(MaskReachingProtectedFile, WrongPasswordKeepsItAndEveryLaterMatch) {
  atPrompt().type("px").enter().then([&] { expectMessage(t, "Fehlerursache: Datei geschützt", 26); });
  // Neue Eingabe starts the deletion afresh with its dialog; nothing more goes.
  t.key('1');
  runTo(t, Ended::newInput);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"A2.kvt", "A3.kvt", "B.kvt"}));
  EXPECT_TRUE(isReadOnly(t.app.disk, "A2.kvt"));
}

TEST_F(MaskReachingProtectedFile, WiederholenAsksForTheSameFileAgain) {
  atPrompt().type("px").enter().key('2');
  atPrompt().type("pw").enter();
  runTo(t, Ended::mainMenu);
  EXPECT_EQ(filesLeft(t), (std::vector<std::string>{"B.kvt"}));
}

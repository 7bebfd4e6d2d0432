#include <gtest/gtest.h>

#include "database_steps.h"
#include "files.h"
#include "tmux_session.h"

namespace {

// 2 lines at 16 bytes each: 672 / 32 - 1 = 20 records.
const std::map<std::string, std::string> smallStore = {{"KARVENTO_MEMORY", "672"}};

// "abc" lowered by its length 3; "Müller" and "Köln" in code page 437, lowered by 3 as well.
const std::string protectedFile = "^_`\r\n0,1\r\nName\r\nOrt\r\nJ~iibo\r\nH\x91ik\r\n";

// A protected database of one record, saved as kunden.kvt, and the program ended.
void makeProtectedFile(TmuxSession& s) {
  s.start("", smallStore);
  createDatabase(s, 2, {"Name", "Ort"}, "abc");
  enterRecords(s, {{"Müller", "Köln"}});
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(30) + "Datenbank speichern");
  // The root of drive C: is the session's directory; 16 characters start at column 33.
  EXPECT_EQ(s.row(13), blanks(32) + "Verzeichnis: C:\\");
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: " + dots(24));
  s.type("kunden");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(8), blanks(30) + "Datenbank geschützt!");
  EXPECT_EQ(s.row(9), "");  // saved: the red notice is gone
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  s.stop();
}

// Starts the program with the database on its command line, up to the password prompt.
void startAtPasswordPrompt(TmuxSession& s) {
  s.start("kunden", smallStore);
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
}

// The protected file saved, then loaded in a new run with its password.
void loadProtectedFile(TmuxSession& s) {
  ASSERT_NO_FATAL_FAILURE(makeProtectedFile(s));
  ASSERT_NO_FATAL_FAILURE(startAtPasswordPrompt(s));
  s.type("abc");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

}  // namespace

TEST(EndToEndFiles, SavedProtectedDatabaseComesBackInANewRun) {
  TmuxSession s;
  ASSERT_NO_FATAL_FAILURE(makeProtectedFile(s));
  EXPECT_EQ(s.readFile("kunden.kvt"), protectedFile);
  EXPECT_EQ(modeOf(s.dir / "kunden.kvt") & 0222, 0) << std::oct << modeOf(s.dir / "kunden.kvt");

  ASSERT_NO_FATAL_FAILURE(startAtPasswordPrompt(s));
  // Loaded from the command line: no title, no file dialog.
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.row(3), blanks(30) + "Zum Hauptmenü <ESC>");
  EXPECT_EQ(s.row(13), blanks(25) + "Passwort: " + dots(19));
  s.type("abc");
  ASSERT_TRUE(s.waitForRow(13, "***")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(25) + "Passwort: ***" + dots(16));
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(8), blanks(30) + "Datenbank geschützt!");
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 1 (max. 20)");
  EXPECT_NE(colourRowWith(s, "Datenbank gesch").find("\x1b[33mDatenbank"), std::string::npos);

  // The record reads back in the clear.
  ASSERT_NO_FATAL_FAILURE(showFirstRecord(s));
  EXPECT_EQ(s.row(8), cardLine("Name", 4, "Müller", 6));
  EXPECT_EQ(s.row(10), cardLine("Ort", 3, "Köln", 4));
}

TEST(EndToEndFiles, WrongPasswordLoadsNothing) {
  TmuxSession s;
  ASSERT_NO_FATAL_FAILURE(makeProtectedFile(s));
  ASSERT_NO_FATAL_FAILURE(startAtPasswordPrompt(s));
  s.type("abd");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datei geschützt")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(25) + "Fehlerursache: Datei geschützt");
  s.type("2");  // repeating the comparison refuses again, it does not ask again
  ASSERT_TRUE(s.waitForRow(25, "Neue Eingabe <1>  Wiederholen <2>")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(25) + "Fehlerursache: Datei geschützt");
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 0 (max. 0)");
  EXPECT_EQ(s.readFile("kunden.kvt"), protectedFile);
}

TEST(EndToEndFiles, SavingTheLoadedProtectedFileAgainAsksNothing) {
  TmuxSession s;
  ASSERT_NO_FATAL_FAILURE(loadProtectedFile(s));
  enterRecords(s, {{"Adler", "Bern"}});
  s.type("8");
  // The dialog offers the loaded name without its extension.
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: kunden")) << s.screen();
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: kunden" + dots(18));
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.screen().find("Passwort"), std::string::npos);
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 2 (max. 20)");
  // "Adler" and "Bern" lowered by 3 stand in front of the record loaded.
  EXPECT_EQ(s.readFile("kunden.kvt"), "^_`\r\n1,1\r\nName\r\nOrt\r\n>aibo\r\n?bok\r\nJ~iibo\r\nH\x91ik\r\n");
  EXPECT_EQ(modeOf(s.dir / "kunden.kvt") & 0222, 0) << std::oct << modeOf(s.dir / "kunden.kvt");
}

TEST(EndToEndFiles, SavingOverAnotherProtectedFileAsksForThatFilesPassword) {
  TmuxSession s;
  ASSERT_NO_FATAL_FAILURE(makeProtectedFile(s));
  s.start("", smallStore);
  createDatabase(s, 2, {"Name", "Ort"}, "xyz");
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  s.type("kunden");
  s.keys("Enter");
  // Not the file of this run: its own password "abc" is asked, not the one in memory.
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(30) + "Datenbank speichern");
  s.type("xyz");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datei geschützt")) << s.screen();
  EXPECT_EQ(s.readFile("kunden.kvt"), protectedFile);
  s.type("2");
  ASSERT_TRUE(s.waitForRow(13, "Passwort: " + dots(19))) << s.screen();
  s.type("abc");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.readFile("kunden.kvt"), "uvw\r\n-1,1\r\nName\r\nOrt\r\n");
  EXPECT_EQ(modeOf(s.dir / "kunden.kvt") & 0222, 0) << std::oct << modeOf(s.dir / "kunden.kvt");
}

TEST(EndToEndFiles, AFailedLoadKeepsTheDatabaseAndTheSaveOffersTheName) {
  TmuxSession s;
  s.start("", smallStore);
  createDatabase(s, 2, {"Name", "Ort"}, "");
  enterRecords(s, {{"Adler", "Bern"}});
  s.type("6");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  s.type("fehlt");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datenbank nicht gefunden")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(32) + "Datenbank laden");
  EXPECT_EQ(s.row(13), blanks(20) + "Fehlerursache: Datenbank nicht gefunden");
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 1 (max. 20)");
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: fehlt")) << s.screen();
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: fehlt" + dots(19));
  // ESC in the dialog writes nothing.
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_FALSE(std::filesystem::exists(s.dir / "fehlt.kvt"));
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
}

TEST(EndToEndFiles, ALongestPasswordStoresBlanksAndHyphensAsControlBytesAndReadsThemBack) {
  TmuxSession s;
  const std::string password = "Sonnenblumenfeld 19";  // 19 characters, a blank among them
  s.start("", smallStore);
  createDatabase(s, 2, {"Name", "Ort"}, password);
  enterRecords(s, {{"Graf-Lang", "Bad Tölz"}});
  ASSERT_NO_FATAL_FAILURE(saveAs(s, "lang"));
  // Lowered by 19: the blank (32) becomes 13, the hyphen (45) 26, "ö" (148) 129.
  const std::string file = s.readFile("lang.kvt");
  EXPECT_EQ(file.substr(file.find("\r\nOrt\r\n") + 7), "4_NS\x1a"
                                                     "9N[T\r\n/NQ\rA\x81Yg\r\n");
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  s.stop();

  s.start("lang", smallStore);
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
  s.type(password);
  ASSERT_TRUE(s.waitForRow(13, "Passwort: " + std::string(19, '*'))) << s.screen();
  // A full field puts the cursor in the cell right of it.
  EXPECT_EQ(cursorAt(s), "13,55");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 1 (max. 20)");
  ASSERT_NO_FATAL_FAILURE(showFirstRecord(s));
  EXPECT_EQ(s.row(8), cardLine("Name", 4, "Graf-Lang", 9));
  EXPECT_EQ(s.row(10), cardLine("Ort", 3, "Bad Tölz", 8));
}

TEST(EndToEndFiles, ACommandLineNameThatIsMissingLeadsToTheOrdinaryLoad) {
  TmuxSession s;
  s.writeFile("kunden.kvt", "\r\n0,1\r\nName\r\nOrt\r\nAdler\r\nBern\r\n");
  s.start("fehlt", smallStore);
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datenbank nicht gefunden")) << s.screen();
  EXPECT_EQ(s.row(1), "");  // no title: the dialog was never shown
  EXPECT_EQ(s.row(13), blanks(20) + "Fehlerursache: Datenbank nicht gefunden");
  s.type("1");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(32) + "Datenbank laden");
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: fehlt" + dots(19));
  // Typed over "fehlt" in the overwrite mode, in other case than on disk.
  s.type("KUNDEN");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 1 (max. 20)");
}

TEST(EndToEndFiles, ADirectoryTypedInTheDialogStaysCurrent) {
  TmuxSession s;
  std::filesystem::create_directory(s.dir / "archiv");
  s.start("", smallStore);
  createDatabase(s, 2, {"Name", "Ort"}, "");
  ASSERT_NO_FATAL_FAILURE(saveAs(s, "archiv\\alt"));
  EXPECT_EQ(s.readFile("archiv/alt.kvt"), "\r\n-1,1\r\nName\r\nOrt\r\n");
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: alt")) << s.screen();
  // 22 characters: (82 - 22) / 2 = 30.
  EXPECT_EQ(s.row(13), blanks(29) + "Verzeichnis: C:\\archiv");
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

TEST(EndToEndFiles, ARemovedPasswordIsSavedInTheClearAfterTheOldFilesPassword) {
  TmuxSession s;
  ASSERT_NO_FATAL_FAILURE(loadProtectedFile(s));
  // Key 0 of the change screen names the lines again; the password field starts empty.
  s.type("5");
  ASSERT_TRUE(s.waitForText("Datensatzzeilen/Passwort····· <0>")) << s.screen();
  s.type("0");
  ASSERT_TRUE(s.waitForRow(5, "Benennung der Datensatzzeilen")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(32) + "Datensatz ändern");
  EXPECT_EQ(s.row(9), blanks(22) + "1. Zeile: Name" + dots(21));
  EXPECT_EQ(s.row(11), blanks(22) + "2. Zeile: Ort" + dots(22));
  s.keys("Enter");
  s.type("Stadt");  // overwrites "Ort" and goes on
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(5, "Passwort: ")) << s.screen();
  EXPECT_EQ(s.row(5), blanks(25) + "Passwort: " + dots(19));
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");

  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: kunden")) << s.screen();
  s.keys("Enter");
  // The file still holds "abc": that is what lifts its protection.
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
  s.type("abc");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.readFile("kunden.kvt"), "\r\n0,1\r\nName\r\nStadt\r\nM\x81ller\r\nK\x94ln\r\n");
  EXPECT_NE(modeOf(s.dir / "kunden.kvt") & 0200, 0) << std::oct << modeOf(s.dir / "kunden.kvt");
}

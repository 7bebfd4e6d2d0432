/*
 * Drives the listing and deletion of databases through a real terminal session and compares the
 * screen row by row, and the session's directory, with what is expected. Each test first fills the
 * directory with numbered databases and one protected one, then starts the program. After a key
 * that changes the screen, a wait for some text of the new one comes before rows are read, because
 * the program draws in its own time. The number of files decides where the listing breaks: 15
 * names fill rows 8 to 22, and row 25 tells whether more follow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database_steps.h"
#include "files.h"
#include "tmux_session.h"

namespace {

// The zero keeps the order by name equal to the order by number: 7 gives kunde07.kvt, which sorts
// before kunde10.kvt. This holds up to 99.
std::string customerName(int n) { return std::string("kunde") + (n < 10 ? "0" : "") + std::to_string(n) + ".kvt"; }

// kunde01.kvt .. kunde<count>.kvt, and privat.kvt under the password "abc" ("^_`" stored), read-only.
void writeDatabases(const TmuxSession& s, int count) {
  for (int n = 1; n <= count; ++n) s.writeFile(customerName(n), noCustomers);
  // Each stored character lies three below the typed one: "a" (97) is kept as "^" (94).
  s.writeFile("privat.kvt", "^_`\r\n-1,1\r\nName\r\nOrt\r\n");
  // Only after the content is written, since the mode leaves no one the right to write.
  std::filesystem::permissions(s.dir / "privat.kvt", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
}

// A listed name as it stands on its row: from column 34, dotted to 12 columns.
std::string listed(const std::string& name) { return listedRow(name, static_cast<int>(name.size())); }

// From the main screen or a "Neue Eingabe" of the listing: the dialog, the mask typed over what
// it offers (empty: the offered one as it is), the first screen of names.
void listWithMask(const TmuxSession& s, const std::string& offered, const std::string& mask) {
  // A fatal assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // end the test as well.
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: " + offered)) << s.screen();
  EXPECT_EQ(s.row(1), blanks(30) + "Datenbanken anzeigen");
  EXPECT_EQ(s.row(13), blanks(32) + "Verzeichnis: C:\\");
  // Name and dots together fill 24 columns: "*" is followed by 23 dots, "kunde1*" by 17.
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: " + offered + dots(24 - static_cast<int>(offered.size())));
  s.type(mask);
  s.keys("Enter");
  // "<1>" stands in both "Weitere Dateien <1>" and "Neue Eingabe <1>", so this wait serves full
  // and last screens alike.
  ASSERT_TRUE(s.waitFor([&] { return s.row(25).find("<1>") != std::string::npos; })) << s.screen();
}

}  // namespace

TEST(EndToEndListing, FifteenNamesAScreenOnlyDatabaseFilesAndTheMaskKept) {
  TmuxSession s;
  writeDatabases(s, 17);
  // Neither other files, nor directories, nor hidden files are listed.
  s.writeFile("notizen.txt", "x");
  // This file and the directory below both end in .kvt, so the extension alone would not keep them
  // off the list.
  s.writeFile(".alt.kvt", noCustomers);
  std::filesystem::create_directory(s.dir / "archiv.kvt");
  s.start();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("0");
  ASSERT_NO_FATAL_FAILURE(listWithMask(s, "*", ""));
  EXPECT_EQ(s.row(3), blanks(30) + "Zum Hauptmenü <ESC>");
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s.row(8 + i), listed(customerName(i + 1))) << i;
  EXPECT_EQ(s.row(25), blanks(30) + "Weitere Dateien <1>");

  s.type("1");
  // Waits for the whole text, as "<1>" alone already stood there on the first screen. 18 databases
  // leave three for this one.
  ASSERT_TRUE(s.waitForRow(25, "Neue Eingabe <1>")) << s.screen();
  EXPECT_EQ(s.row(8), listed("kunde16.kvt"));
  EXPECT_EQ(s.row(9), listed("kunde17.kvt"));
  EXPECT_EQ(s.row(10), listed("privat.kvt"));  // protected files like the others
  // These rows held kunde04 to kunde15 a moment ago; nothing of them may remain.
  for (int row = 11; row <= 22; ++row) EXPECT_EQ(s.row(row), listed("")) << row;
  EXPECT_EQ(s.row(25), blanks(31) + "Neue Eingabe <1>");

  // A mask typed over the offered "*": one screen of eight.
  s.type("1");
  ASSERT_NO_FATAL_FAILURE(listWithMask(s, "*", "kunde1*"));
  EXPECT_EQ(s.row(25), blanks(31) + "Neue Eingabe <1>");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.row(8 + i), listed(customerName(10 + i))) << i;
  for (int row = 16; row <= 22; ++row) EXPECT_EQ(s.row(row), listed("")) << row;

  // Offered again without its extension, also after a visit of the main screen.
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("0");
  ASSERT_NO_FATAL_FAILURE(listWithMask(s, "kunde1*", ""));
  // With "*" this row would show kunde01.kvt, so the kept mask was really applied.
  EXPECT_EQ(s.row(8), listed("kunde10.kvt"));
}

TEST(EndToEndListing, AProtectedDatabaseIsDeletedOnlyWithItsPassword) {
  TmuxSession s;
  writeDatabases(s, 16);
  s.start();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("0");
  ASSERT_NO_FATAL_FAILURE(listWithMask(s, "*", ""));
  s.type("1");
  ASSERT_TRUE(s.waitForRow(25, "Neue Eingabe <1>")) << s.screen();
  EXPECT_EQ(s.row(8), listed("kunde16.kvt"));
  EXPECT_EQ(s.row(9), listed("privat.kvt"));
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();

  s.type("7");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(31) + "Datenbank löschen");
  // No name is offered here, although the listing just ran with "*".
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: " + dots(24));
  s.type("privat");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(25) + "Passwort: " + dots(19));
  // Wrong in its last character only, so a comparison of just the beginning would let it through.
  s.type("abd");
  ASSERT_TRUE(s.waitForRow(13, "***")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datei geschützt")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(25) + "Fehlerursache: Datei geschützt");
  EXPECT_EQ(s.row(25), blanks(23) + "Neue Eingabe <1>  Wiederholen <2>");
  EXPECT_TRUE(std::filesystem::exists(s.dir / "privat.kvt"));
  // 0222 covers the write bits of owner, group and others: the refused attempt must leave the
  // protection in place too.
  EXPECT_EQ(modeOf(s.dir / "privat.kvt") & 0222, 0) << std::oct << modeOf(s.dir / "privat.kvt");

  s.type("2");  // the deletion again, and so the question again
  // The 19 dots show an empty field: the wrong password is not offered again.
  ASSERT_TRUE(s.waitForRow(13, "Passwort: " + dots(19))) << s.screen();
  s.type("abc");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_FALSE(std::filesystem::exists(s.dir / "privat.kvt"));
  EXPECT_TRUE(std::filesystem::exists(s.dir / "kunde16.kvt"));

  s.type("0");
  // Still "*": the name typed for the deletion has not replaced the mask of the listing.
  ASSERT_NO_FATAL_FAILURE(listWithMask(s, "*", ""));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s.row(8 + i), listed(customerName(i + 1))) << i;
  EXPECT_EQ(s.row(25), blanks(30) + "Weitere Dateien <1>");
  s.type("1");
  ASSERT_TRUE(s.waitForRow(25, "Neue Eingabe <1>")) << s.screen();
  EXPECT_EQ(s.row(8), listed("kunde16.kvt"));
  // 16 databases remain, so the second screen holds a single name.
  for (int row = 9; row <= 22; ++row) EXPECT_EQ(s.row(row), listed("")) << row;
}

TEST(EndToEndListing, TheDatabaseLoadedInThisRunIsDeletedWithoutAQuestion) {
  TmuxSession s;
  writeDatabases(s, 2);
  s.start("privat");
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
  s.type("abc");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(8), blanks(30) + "Datenbank geschützt!");
  s.type("7");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  s.type("privat");
  s.keys("Enter");
  // The main screen must follow the name directly; a password question would let this wait run
  // out.
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_FALSE(std::filesystem::exists(s.dir / "privat.kvt"));
  // The database in memory is untouched.
  EXPECT_EQ(s.row(8), blanks(30) + "Datenbank geschützt!");

  // A name that matches nothing.
  s.type("7");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  s.type("privat");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datenbank nicht gefunden")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(31) + "Datenbank löschen");
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_TRUE(std::filesystem::exists(s.dir / "kunde01.kvt"));
  EXPECT_TRUE(std::filesystem::exists(s.dir / "kunde02.kvt"));
}
